// The server window's commands as they stand in the menu bar and on the
// keyboard: one ordered table of entries (each in the menu of its place,
// with its keys as a Linux desktop gives them), the items each menu gets
// from it after the main menu's placeholder of its place, and the match of
// a key against the table. Plain values over QtCore; the widgets only make
// items of them.
#pragma once

#include <Qt>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/common/commands.h"

namespace tessaly::app {

namespace ServerMenus {

// The menu an entry goes into, in the order of the bar.
enum class Place : std::uint8_t { file = 0, edit, view, go, server, window };
inline constexpr int PLACE_COUNT = 6;
std::optional<Place> placeOfRaw(int raw);

// Every item the server menus put into a menu bar carries this tag, so that
// a later installation finds and replaces them; each place's placeholder
// carries PLACEHOLDER_TAG + its place.
inline constexpr int ITEM_TAG = 21593;
inline constexpr int PLACEHOLDER_TAG = 21584;

struct Entry {
  Place place = Place::file;
  // Called at each installation: titles follow the settings of the moment.
  // A menu item's text, its mnemonic marked.
  std::function<std::string()> title;
  Command command = Command::openItems;
  // The keys that send it; the first is the one its item shows.
  std::vector<QKeyCombination> keys;
  // Shown right after the entry before it as an item of its own (the
  // desktop has no alternates held under a modifier).
  bool alternate = false;
  // A key only, never an item.
  bool keyOnly = false;
};

// The 66 slots; an empty one asks for a separator in the group of the
// place of the entry before it. Made once.
const std::vector<std::optional<Entry>>& entries();
inline constexpr std::size_t SLOT_COUNT = 66;

// The submenus filled as they open, from the window in front.
enum class Filled : std::uint8_t { openWith = 0, columns, bookmarks, domains };

// One item of a place, as the installation lays it out.
struct Item {
  enum class Kind { entry, separator, sortBy, filled };
  Kind kind = Kind::entry;
  std::size_t slot = 0;  // for an entry: its slot in `entries()`
  Filled filled = Filled::openWith;
  bool operator==(const Item&) const = default;
};

// The items of each place in order: entries (key-only ones left out), the
// submenus that follow some of them, and a separator between groups only
// where both sides hold items, so that no group begins or ends with one.
std::vector<std::vector<Item>> layout();

// The title of a filled submenu, and of its one disabled item when the
// window gives it nothing (none: it stays empty).
std::string filledTitle(Filled kind);
std::optional<std::string> filledNoneTitle(Filled kind);

// The command of the first entry (in slot order, key-only ones included)
// one of whose keys is `key` with exactly `modifiers` (Shift, Control, Alt
// and Meta; the keypad's flag dropped); none when no entry has it.
std::optional<Command> matchKey(int key, Qt::KeyboardModifiers modifiers);

}  // namespace ServerMenus

}  // namespace tessaly::app
