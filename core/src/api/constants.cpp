/*
 * Gives the interface layer fixed keys and limits and small rules on sizes, ports, edits and
 * permission bits, none of which keep state.
 */
#include "api/constants.h"

#include "edit/status_rules.h"

namespace tessaly {

std::string cancelled_key() { return "cancelled"; }
std::string core_version() { return "0.1.0"; }

bool decompress_asks(std::uint64_t bytes, std::optional<std::uint64_t> free) {
  // Exactly 500,000,000 bytes does not ask by size, and unknown free space never asks.
  if (bytes > DECOMPRESS_ASK_ABOVE) return true;
  return free.has_value() && bytes > *free;
}

bool edit_unsent(const EditStatus& edit) {
  return edit::holds_unsent_save(edit.state) || !edit.saved_as.empty();
}

std::string large_for_trash_key() { return "trash.large.text"; }

std::string port_text(std::uint16_t port) {
  return port == DEFAULT_PORT ? std::string() : std::to_string(port);
}

std::string refused_key() { return "problem.refused"; }

bool rights_changed(std::uint32_t old_mode, std::uint32_t new_mode) {
  // Only the low twelve bits count, so 0100644 against 0644 is no change.
  return ((old_mode ^ new_mode) & 07777) != 0;
}

RightsChoice rights_choice(std::uint32_t mode, bool names_special) {
  RightsChoice choice;
  // Box 0 takes bit 8, the owner's read: 0644 sets boxes 0, 1, 3 and 6.
  for (int i = 0; i < 9; ++i) choice.boxes[i] = ((mode >> (8 - i)) & 1) != 0;
  if (std::uint32_t special = mode & 07000; special != 0 || names_special) choice.special = special;
  return choice;
}

std::string too_large_key() { return "file.tooLarge"; }
std::uint64_t trash_cap() { return TRASH_CAP; }
std::uint32_t trash_days() { return TRASH_DAYS; }

RightsChange web_rights() { return RightsChange{0755, 0644, 0755, true}; }

}  // namespace tessaly
