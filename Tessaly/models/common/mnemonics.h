// The letters that open a menu's items from the keyboard. A menu item's
// text marks its mnemonic with "&" before the letter, "&&" standing for an
// ampersand shown; the texts of the menus' tables carry their marks, chosen
// per language, and what a menu lists by name (connections, windows,
// applications, bookmarks) takes a letter of its own when the menu opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::app {

// A text as a menu item shows it whole: each "&" doubled.
std::string menuEscaped(std::string_view text);
// What a menu item's text shows: its mark gone, each "&&" one "&".
std::string withoutMnemonic(std::string_view menuText);
// The letter a menu item's text marks, in lower case; none without a mark.
std::optional<std::string> mnemonicOf(std::string_view menuText);

// Marks a letter in each of `menuTexts` that marks none, or whose letter an
// item before it in the list took: the first letter of one of its words not
// yet taken, else any of its letters or digits not yet taken. An item with
// no letter left keeps none.
void giveMnemonics(std::vector<std::string>& menuTexts);

}  // namespace tessaly::app
