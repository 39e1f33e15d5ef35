/*
 * Works on Unix mode bits alone, without touching a server. One numbering of nine boxes, from
 * box_bit, serves the text, the applied choice and the look of several items, so the three agree
 * on which box is which. rights_risks applies the choice to each mode with rights_after, puts the
 * results through rights_look, then compares before and after for what visitors lose.
 */
#include "api/rights.h"

#include <algorithm>
#include <cstddef>

namespace tessaly {

namespace {

constexpr std::uint32_t PERMISSIONS = 0777;
constexpr std::uint32_t SPECIAL = 07000;
constexpr std::uint32_t SET_USER = 04000, SET_GROUP = 02000, STICKY = 01000;
constexpr std::uint32_t TYPE = 0170000, FOLDER = 0040000;
constexpr std::uint32_t OWNER_READ = 0400, OWNER_RUN = 0100;
constexpr std::uint32_t OTHERS_READ = 0004, OTHERS_WRITE = 0002, OTHERS_RUN = 0001;

// The bit of box i: owner read (i = 0) down to others run (i = 8).
constexpr std::uint32_t box_bit(std::size_t i) { return 0400u >> i; }

// Holds for an empty list, as none() does.
bool every(const std::vector<std::uint32_t>& modes, std::uint32_t bit) {
  return std::all_of(modes.begin(), modes.end(), [bit](std::uint32_t m) { return (m & bit) != 0; });
}

bool none(const std::vector<std::uint32_t>& modes, std::uint32_t bit) {
  return std::none_of(modes.begin(), modes.end(),
                      [bit](std::uint32_t m) { return (m & bit) != 0; });
}

// What visitors need of an item: a folder they go through, a file they read.
std::uint32_t visitors_need(std::uint32_t mode) {
  return (mode & TYPE) == FOLDER ? OTHERS_RUN : OTHERS_READ;
}

}  // namespace

std::string rights_text(std::uint32_t mode) {
  std::string text = "rwxrwxrwx";
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((mode & box_bit(i)) == 0) text[i] = '-';
  // A special bit shows on its run place: lower case when that may run too.
  const struct {
    std::uint32_t bit;
    std::size_t at;
    char letter;
  } specials[] = {{SET_USER, 2, 's'}, {SET_GROUP, 5, 's'}, {STICKY, 8, 't'}};
  // The loop above has left x or - on the place: 04755 gives rwsr-xr-x, 04644 gives rwSr--r--.
  for (const auto& s : specials)
    if ((mode & s.bit) != 0)
      text[s.at] = text[s.at] == 'x' ? s.letter : static_cast<char>(s.letter - 'a' + 'A');
  return text;
}

std::uint32_t rights_after(std::uint32_t old, const RightsChoice& choice) {
  // Only the nine permission bits are kept, so type bits drop out: 0100644 with box 2 set and no
  // special choice gives 0744.
  std::uint32_t mode = old & PERMISSIONS;
  for (std::size_t i = 0; i < choice.boxes.size(); ++i) {
    if (!choice.boxes[i]) continue;
    if (*choice.boxes[i])
      mode |= box_bit(i);
    else
      mode &= ~box_bit(i);
  }
  // A chosen special value replaces all three old bits, so a choice of 0 clears them.
  return mode | (choice.special ? *choice.special & SPECIAL : old & SPECIAL);
}

RightsLook rights_look(const std::vector<std::uint32_t>& modes, bool folder) {
  RightsLook look;
  bool mixed = false;
  for (std::size_t i = 0; i < look.boxes.size(); ++i) {
    // An empty list counts as mixed, which also keeps front() below from being called on no items.
    // Modes 0644 and 0600 leave boxes 3 and 6 unset.
    if (modes.empty() || (!every(modes, box_bit(i)) && !none(modes, box_bit(i)))) {
      mixed = true;
      continue;
    }
    look.boxes[i] = every(modes, box_bit(i));
  }
  // Agreement covers the nine boxes only: the special and type bits are the first item's.
  if (!mixed) look.common = modes.front();
  look.world_writable = !modes.empty() && every(modes, OTHERS_WRITE);
  look.locks_out = folder && (none(modes, OWNER_READ) || none(modes, OWNER_RUN));
  return look;
}

RightsRisks rights_risks(const std::vector<std::uint32_t>& modes, const RightsChoice& choice,
                         bool folder, const std::vector<bool>& reached,
                         std::optional<std::uint32_t> inside_files,
                         std::optional<std::uint32_t> inside_folders) {
  std::vector<std::uint32_t> after;
  after.reserve(modes.size());
  for (std::uint32_t mode : modes) after.push_back(rights_after(mode, choice));
  const RightsLook look = rights_look(after, folder);

  RightsRisks risks;
  risks.world_writable = look.world_writable || (inside_files && (*inside_files & OTHERS_WRITE)) ||
                         (inside_folders && (*inside_folders & OTHERS_WRITE));
  risks.locks_out = look.locks_out;
  const std::uint32_t opens = OWNER_READ | OWNER_RUN;
  risks.locks_out_inside = inside_folders && (*inside_folders & opens) != opens;

  // The shorter list bounds the loop. An item counts only when the bit visitors need was there and
  // goes: a reached file from 0644 to 0640 does, one already at 0640 does not.
  for (std::size_t i = 0; i < std::min(modes.size(), reached.size()); ++i) {
    const std::uint32_t need = visitors_need(modes[i]);
    if (reached[i] && (modes[i] & need) != 0 && (after[i] & need) == 0) {
      risks.hides_from_visitors = true;
      return risks;
    }
  }
  // What the first item holds is what visitors reach inside it.
  if (!reached.empty() && reached.front())
    risks.hides_from_visitors = (inside_files && (*inside_files & OTHERS_READ) == 0) ||
                                (inside_folders && (*inside_folders & OTHERS_RUN) == 0);
  return risks;
}

}  // namespace tessaly
