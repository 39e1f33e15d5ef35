// Constants and small decisions of the core's interface, so that a number or
// a rule lives in the core only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "edit/edit_status.h"
#include "operations/rights/rights.h"

namespace tessaly {

inline constexpr std::uint16_t DEFAULT_PORT = 22;
inline constexpr std::uint64_t TRASH_CAP = 500'000'000;
inline constexpr std::uint32_t TRASH_DAYS = 30;
inline constexpr std::uint64_t DECOMPRESS_ASK_ABOVE = 500'000'000;

namespace ssh {
// Seconds a server is waited for before TimedOut.
inline constexpr std::uint32_t CONNECT = 15;
inline constexpr std::uint32_t REQUEST = 60;
}  // namespace ssh

std::string cancelled_key();
std::string core_version();
bool decompress_asks(std::uint64_t bytes, std::optional<std::uint64_t> free);
std::uint16_t default_port();
bool edit_unsent(const EditStatus& edit);
std::string large_for_trash_key();
std::string partial_suffix();
std::string port_text(std::uint16_t port);
std::string refused_key();
bool rights_changed(std::uint32_t old_mode, std::uint32_t new_mode);
RightsChoice rights_choice(std::uint32_t mode);
std::uint32_t timeout_seconds(bool connecting);
std::string too_large_key();
std::uint64_t trash_cap();
std::uint32_t trash_days();
RightsChange web_rights();

}  // namespace tessaly
