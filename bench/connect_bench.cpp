// How long signing in takes with the core's connect flow, next to OpenSSH's
// own ssh, both against the same real sshd on 127.0.0.1.
//
// Run by hand, as root (it makes a throwaway account, as the SSH tests do):
//   scripts/build && build/main/bench/bench_connect [--rounds=N] [--lines=TEXT]
// Every line runs once a round, each round starting one line further on;
// the table at the end gives the medians with the smallest and largest.
//
// What is timed:
// - ours: from the start of Connector::connect until it returns signed in
//   (TCP, handshake, the host key check against the store, the sign-in),
//   and the same with one run_shell("true") after it;
// - OpenSSH: `ssh ... true` from spawning the process until it has exited,
//   so its figure also holds starting a process, one command and the
//   goodbye. Compare the "sign_in+true" lines for like with like; sign-in only
//   is a floor for ours.
// With a password, ssh is given it by SSH_ASKPASS (SSH_ASKPASS_REQUIRE=force
// and a two-line script), so both sides sign in by password; the script is
// one more process that ssh starts. With the key, both use the same
// unencrypted Ed25519 key file and ssh runs with BatchMode=yes.
// ssh is pinned to the key exchange, cipher and host key type our side
// agreed on, and a verbose run checks that it used them.
#include "bench_support.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"
#include "signals/signals.h"
#include "connect/connect.h"
#include "ssh/connection.h"
#include "store/connection.h"
#include "store/store.h"
#include "support/memory_platform.h"
#include "support/sshd.h"
#include "support/sshd_tools.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

extern char** environ;

namespace tessaly::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// Rounds unless the command line says otherwise.
constexpr int ROUNDS = 15;
// One ssh run may take this long before it counts as hung.
constexpr auto SSH_LIMIT = 20s;
constexpr const char* ASKPASS_VARIABLE = "TESSALY_BENCH_PASSWORD";

// What one of our runs measured, in milliseconds.
struct OurRun {
  double signed_in = 0;   // connect alone
  double shell_done = 0;  // connect and one run_shell("true")
};

// The bed: a test account with a password and an authorized Ed25519 key, an
// sshd for it, and a store whose only trusted key is that server's.
class Bed : public ServerBed {
 public:
  Bed() {
    testing::TempDir::write(askpass(), std::string("#!/bin/sh\nprintf '%s\\n' \"$") +
                                           ASKPASS_VARIABLE + "\"\n");
    fs::permissions(askpass(), fs::perms::owner_all);

    store_ = bench::open_trusting_store(rt_, dir_.path(), platform_, *server_);
  }

  Connection record(Auth auth) const {
    Connection c;
    c.name = "Benchmark server";
    c.host = "127.0.0.1";
    c.port = server_->port();
    c.user = account_->name;
    c.auth = std::move(auth);
    return c;
  }
  Auth key_auth() const { return {Auth::KeyFile{key_.private_key.string()}}; }

  // One connect by the core; with_shell adds run_shell("true"). The
  // connection is closed after the clock has stopped.
  OurRun ours(Auth auth, bool with_shell, ssh::ServerInfo* agreed = nullptr) {
    connect::Connector connector(store_, timings_, record(std::move(auth)));
    connector.session_secrets().put(Store::SecretKind::Password, account_->password);
    OurRun run;
    auto outcome = testing::run_call<void>(rt_, [&]() -> asio::awaitable<Result<void>> {
      const auto start = Clock::now();
      auto connected = co_await connector.connect(nullptr);
      const auto signed_in = Clock::now();
      if (!connected) co_return fail(connected.error());
      auto connection = *connected;
      if (with_shell) {
        Bytes command = "true";
        auto cancel = signals::CancelNode::make();
        auto out = co_await connection->run_shell(std::move(command), cancel);
        if (!out) co_return fail(out.error());
        if (out->status != 0u) co_return fail(Problem::lost("`true` did not end with status 0"));
      }
      const auto done = Clock::now();
      run.signed_in = Millis(signed_in - start).count();
      run.shell_done = Millis(done - start).count();
      if (agreed) *agreed = connection->server();
      co_await connection->disconnect();
      co_return Result<void>{};
    });
    if (!outcome) throw std::runtime_error(outcome.error().message);
    if (!*outcome) throw std::runtime_error(outcome->error().fmt() + "\n" + server_->log());
    return run;
  }

  // `ssh ... true` signing in by password (through SSH_ASKPASS) or by the key.
  std::vector<std::string> ssh_argv(bool password) const {
    auto client = testing::OpenSshClient::for_server(*server_, account_->name, known_hosts());
    client.settings = pinned_;
    if (password) {
      client.settings.insert(client.settings.end(),
                             {"PreferredAuthentications=password", "PubkeyAuthentication=no",
                              "NumberOfPasswordPrompts=1"});
    } else {
      client.identity = key_.private_key;
      client.settings.push_back("PreferredAuthentications=publickey");
    }
    auto argv = client.ssh({"true"});
    // BatchMode forbids askpass too; ssh takes an option's first value, so
    // it is changed in place rather than overridden.
    if (password) std::replace(argv.begin(), argv.end(), std::string("BatchMode=yes"),
                               std::string("BatchMode=no"));
    return argv;
  }
  std::vector<std::string> ssh_env(bool password) const {
    if (!password) return {};
    return {"SSH_ASKPASS=" + askpass().string(), "SSH_ASKPASS_REQUIRE=force",
            std::string(ASKPASS_VARIABLE) + "=" + account_->password};
  }

  // One run of ssh, in milliseconds; throws with ssh's stderr when it fails
  // or hangs.
  double ssh(bool password, bool verbose = false, std::string* err = nullptr) const {
    auto argv = ssh_argv(password);
    if (verbose) argv.insert(argv.begin() + 1, "-v");
    ChildOptions options;
    options.err_file = dir_ / "ssh.err";
    options.limit = std::chrono::duration_cast<std::chrono::milliseconds>(SSH_LIMIT);
    // The machine's own askpass settings, if any, must not win over ours.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("SSH_ASKPASS", 0) != 0) env.emplace_back(*e);
    for (auto& e : ssh_env(password)) env.push_back(std::move(e));
    options.env = std::move(env);
    ChildRun run = run_child(argv, options);
    if (err) *err = std::move(run.err);
    return run.ms;
  }

  // Pins ssh to what our side agreed on, then checks in a verbose run that
  // ssh really used it. Returns the lines that say so.
  std::string pin(const ssh::ServerInfo& agreed) {
    pinned_ = bench::pinned_settings(agreed);
    std::string report;
    for (bool password : {true, false}) {
      std::string err;
      ssh(password, true, &err);
      report += bench::pinned_report(agreed, err, "ssh", true);
    }
    return report;
  }

 private:
  fs::path askpass() const { return dir_ / "askpass"; }

  api::Runtime rt_;
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Store> store_;
  ssh::Timings timings_;
  std::vector<std::string> pinned_;
};

int run(int argc, char** argv) {
  auto wanted = bench::rounds_wanted(argc, argv, ROUNDS, "bench_connect");
  if (!wanted) return 2;
  if (auto why = testing::TestAccounts::unavailable()) {
    std::cerr << "bench_connect needs test accounts: " << *why << "\n";
    return 1;
  }

  Bed bed;
  // A first run of each kind, untimed: it proves the bed works, warms the
  // caches on both sides and tells which algorithms to pin ssh to.
  ssh::ServerInfo agreed;
  bed.ours(Auth{}, true, &agreed);
  bed.ours(bed.key_auth(), true);
  std::cout << "ours: kex " << agreed.kex << ", cipher " << agreed.cipher << ", mac " << agreed.mac
            << ", host key " << agreed.host_key_algorithm << "\n"
            << bed.pin(agreed) << std::flush;
  bed.ssh(true);
  bed.ssh(false);

  bench::TimedRounds rounds;
  rounds.add({"password/ours_sign_in", [&] { return bed.ours(Auth{}, false).signed_in; }});
  rounds.add({"password/ours_sign_in+true", [&] { return bed.ours(Auth{}, true).shell_done; }});
  rounds.add({"password/openssh_true", [&] { return bed.ssh(true); }});
  rounds.add({"key/ours_sign_in", [&] { return bed.ours(bed.key_auth(), false).signed_in; }});
  rounds.add({"key/ours_sign_in+true", [&] { return bed.ours(bed.key_auth(), true).shell_done; }});
  rounds.add({"key/openssh_true", [&] { return bed.ssh(false); }});
  rounds.keep_only(wanted->only);
  rounds.run(wanted->rounds);

  rounds.print(27, 2);
  std::printf("\n%-27s %8s %8s %13s\n", "medians (ms)", "ours", "OpenSSH", "ours/OpenSSH");
  for (const char* kind : {"password", "key"}) {
    const double theirs = rounds.median(std::string(kind) + "/openssh_true");
    for (const char* line : {"ours_sign_in", "ours_sign_in+true"}) {
      const double ours = rounds.median(std::string(kind) + "/" + line);
      if (std::isnan(ours) || std::isnan(theirs)) continue;
      std::printf("%-8s %-18s %8.2f %8.2f %13.2f\n", kind, line, ours, theirs, ours / theirs);
    }
  }
  std::printf("\n");
  bench::Goals goals;
  goals.at_most("password: sign_in+true / ssh true by password",
                    rounds.median("password/ours_sign_in+true") /
                        rounds.median("password/openssh_true"),
                    0.60);
  goals.at_most("key: sign_in+true / ssh true by key",
                rounds.median("key/ours_sign_in+true") / rounds.median("key/openssh_true"), 0.60);
  return goals.verdict();
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
  return tessaly::bench::guarded_main("bench_connect", tessaly::bench::run, argc, argv);
}
