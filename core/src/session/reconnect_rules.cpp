/*
 * Decides from the problem or the attempt number alone whether reconnecting may go on by itself
 * and how long it waits, keeping nothing between calls.
 */
#include "session/reconnect_rules.h"

#include <algorithm>

namespace tessaly::session {

bool needs_user(const Problem& problem) {
  return problem.is<Problem::NoCommonAlgorithm>() || problem.is<Problem::HostKeyUnknown>() ||
         problem.is<Problem::HostKeyChanged>() || problem.is<Problem::HostKeyRefused>() ||
         problem.is<Problem::LoginRefused>() || problem.is<Problem::SecondFactorAsked>() ||
         problem.is<Problem::KeyUnreadable>() || problem.is<Problem::KeyPassphrase>() ||
         problem.is<Problem::SecretUnavailable>() || problem.is<Problem::NoSftp>() ||
         problem.is<Problem::Cancelled>() || problem.is<Problem::ConnectionUnknown>();
}

std::chrono::milliseconds reconnect_delay(std::span<const std::chrono::milliseconds> delays,
                                          std::uint32_t attempt) {
  // Comes first because size() - 1 below would wrap on an empty list.
  if (delays.empty()) return FALLBACK_DELAY;
  // Attempt 0 is taken as the first. With delays of 1, 5 and 10 seconds, attempt 2 waits 5 and
  // attempt 7 waits 10.
  const std::size_t index = std::min<std::size_t>(attempt == 0 ? 0 : attempt - 1, delays.size() - 1);
  return delays[index];
}

}  // namespace tessaly::session
