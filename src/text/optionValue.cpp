// Refusing an option value, and reading a whole number in a range.

#include "text/optionValue.h"

#include "decimal.h"
#include "text/shown.h"

// Builds the failure for a refused value; wholeNumber ends here both for text that is no number
// and for one out of range.
failure invalidValue(const char* optionName, const char* text, const std::string& why)
{
    return failWith(1, std::string("Invalid value for --") + optionName + ": \"" + shownBytes(text) + "\" (" + why + ")");
}

bool wholeNumber(const char* optionName, const char* text, uint64_t low, uint64_t high, uint64_t& value,
                 failure& fault, const char* whose)
{
    // readDigits takes high as its limit, so only low is left to compare, and only after a
    // successful read.
    if (readDigits(text, high, value) && value >= low) return true;
    fault = invalidValue(optionName, text,
                         "a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                             " is needed" + (whose != nullptr ? std::string(" for ") + whose : ""));
    return false;
}
