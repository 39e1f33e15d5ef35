// Constants and small decisions of the core's interface, so that a number or
// a rule lives in the core only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "edit/edit_status.h"
#include "operations/rights/rights.h"
#include "runtime/constants.h"
#include "trash/limits.h"

namespace tessaly {

inline constexpr std::uint64_t DECOMPRESS_ASK_ABOVE = 500'000'000;

std::string cancelled_key();
std::string core_version();
bool decompress_asks(std::uint64_t bytes, std::optional<std::uint64_t> free);
bool edit_unsent(const EditStatus& edit);
std::string large_for_trash_key();
std::string port_text(std::uint16_t port);
std::string refused_key();
bool rights_changed(std::uint32_t old_mode, std::uint32_t new_mode);
// The choice that typed digits stand for. `names_special`: the digits
// named the special bits (four of them, as in 0644 or 2755), so that the
// mode's special bits, none included, replace each item's own.
RightsChoice rights_choice(std::uint32_t mode, bool names_special = false);
std::string too_large_key();
std::uint64_t trash_cap();
std::uint32_t trash_days();
RightsChange web_rights();

}  // namespace tessaly
