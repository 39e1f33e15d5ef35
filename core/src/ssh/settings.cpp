/*
 * Turns the algorithm tables into the comma-separated strings libssh takes and sets them on a
 * session, and adds up how long questions to the user stay open. Each table passes through one
 * joining helper, so the omissions apply to all of them alike. The clock is independent of this
 * and guards its finished total and open start with one mutex.
 */
#include "ssh/settings.h"

#include <libssh/libssh.h>

#include <algorithm>

namespace tessaly::ssh {
namespace {

std::string joined(std::span<const std::string_view> names) {
  std::string list;
  for (std::string_view name : names) {
    // The key exchange table's 12 names come out as nine, starting with curve25519-sha256.
    if (std::find(LIBSSH_LEAVES_OUT.begin(), LIBSSH_LEAVES_OUT.end(), name) !=
        LIBSSH_LEAVES_OUT.end())
      continue;
    // Tests the result, not the position: the first key exchange name is skipped, and a comma
    // placed by index would then lead the list.
    if (!list.empty()) list += ',';
    list += name;
  }
  return list;
}

}  // namespace

LibsshAlgorithms libssh_algorithms() {
  return {joined(ALGORITHMS.kex), joined(ALGORITHMS.host_key), joined(ALGORITHMS.cipher),
          joined(ALGORITHMS.mac), joined(ALGORITHMS.compression)};
}

bool apply_algorithms(ssh_session_struct* session) {
  const LibsshAlgorithms lists = libssh_algorithms();
  // The values are references into lists, which must outlive this table.
  const struct {
    ssh_options_e option;
    const std::string& value;
  } options[] = {
      {SSH_OPTIONS_KEY_EXCHANGE, lists.kex},
      {SSH_OPTIONS_HOSTKEYS, lists.host_key},
      {SSH_OPTIONS_CIPHERS_C_S, lists.cipher},
      {SSH_OPTIONS_CIPHERS_S_C, lists.cipher},
      {SSH_OPTIONS_HMAC_C_S, lists.mac},
      {SSH_OPTIONS_HMAC_S_C, lists.mac},
      {SSH_OPTIONS_COMPRESSION_C_S, lists.compression},
      {SSH_OPTIONS_COMPRESSION_S_C, lists.compression},
  };
  for (const auto& o : options) {
    if (ssh_options_set(session, o.option, o.value.c_str()) != SSH_OK) return false;
  }
  return ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == SSH_OK;
}

void QuestionClock::start(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!open_since_) open_since_ = now;
}

void QuestionClock::stop(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!open_since_) return;
  // The caller's time is taken before the lock, so another thread's start may be later; such a
  // negative span counts as zero.
  total_ += std::max(Clock::duration::zero(), now - *open_since_);
  open_since_.reset();
}

QuestionClock::Clock::duration QuestionClock::total(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  Clock::duration sum = total_;
  if (open_since_) sum += std::max(Clock::duration::zero(), now - *open_since_);
  return sum;
}

}  // namespace tessaly::ssh
