// Small text helpers the models share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaly::app {

// The text without spaces, tabs and the other Unicode space separators at its
// ends; line breaks stay.
std::string trimSpaces(std::string_view text);
// The text in lower case by the full Unicode mapping.
std::string lowerCase(std::string_view text);
// The text without accents and in lower case, for matching blind to both.
std::string foldedForSearch(std::string_view text);
// Whether `text` holds `part`, blind to case and accents.
bool containsFolded(std::string_view text, std::string_view part);
// The last named component of a path, trailing "/" left out; the whole
// path when it names none ("/" gives "/", "" gives "").
std::string lastPathComponent(std::string_view path);
// The parts in their order, `between` between each two.
std::string joinedText(const std::vector<std::string>& parts, std::string_view between);
// A new random identifier in upper-case groups of 8-4-4-4-12 hexadecimal digits.
std::string newUuidText();

}  // namespace tessaly::app
