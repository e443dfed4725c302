// Lists as the options write them and messages show them: a comma-separated
// list cut into its items, and choices joined as "a, b or c".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The items of text between its separators ("a,b,,c" gives a, b, "" and c;
// "" gives one empty item), each without the blanks and tabs around it, as
// a list typed "10, 20, 30" means.
std::vector<std::string_view> splitList(std::string_view text, char separator = ',');

// The items joined by commas: "2,5,10".
std::string joinList(std::span<const std::string> items);

// The choices joined as a message lists them: "a", "a or b", "a, b or c".
std::string choiceList(std::span<const std::string> choices);
