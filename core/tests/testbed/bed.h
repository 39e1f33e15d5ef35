// What the test bed's own tests share: the suite's server with two accounts
// that sign in with one key, and a wait with a bound.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/server_bed.h"
#include "support/sshd.h"
#include "support/sshd_tools.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"

namespace tessaly::testing {

// The suite's server and two accounts of it, one with a noisy .bashrc, that
// sign in with one key.
struct Bed {
  // OpenSSH's ssh as account, with the bed's key and a known-hosts file of
  // its own in folder.
  OpenSshClient client(const TestAccount& account, const TempDir& folder) const {
    OpenSshClient c = OpenSshClient::for_server(*server, account.name, folder / "known_hosts");
    c.identity = key.private_key;
    return c;
  }

  KeyFiles key;
  const TestAccount* plain = nullptr;
  const TestAccount* noisy = nullptr;
  SshServer* server = nullptr;
};

// A suite over one Bed.
class BedSuite : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    ServerSuite::SetUpTestSuite();
    if (!server_) return;
    bed_.key = new_key("id_ed25519");
    bed_.plain = &new_account({}, {&bed_.key});
    bed_.noisy = &new_account({.noisy_bashrc = true}, {&bed_.key});
    bed_.server = server_;
  }

  static Bed& bed() { return bed_; }

  TempDir temp_;

 private:
  inline static Bed bed_;
};

// Polls until done() holds or the limit passes; returns done().
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tessaly::testing
