// The one form of a refused option value, shared by the parser and the plan:
// `Invalid value for --NAME: "TEXT" (WHY)`, and the reader of a whole number
// in a range that refuses in that form.
#pragma once

#include <cstdint>
#include <string>

#include "failure.h"

// The value is shown escaped (see text/shown.h): a line end in it does not split the message.
failure invalidValue(const char* optionName, const char* text, const std::string& why);

// A value of a long-only option: decimal digits only, from low to high;
// false, with fault set, when it is not. whose, when given, says whose range
// that is ("for zstd").
bool wholeNumber(const char* optionName, const char* text, uint64_t low, uint64_t high, uint64_t& value,
                 failure& fault, const char* whose = nullptr);
