// Rights changed on a real sshd as an unprivileged account: the guard that
// keeps the home and the keys safe, the web rights, special bits kept or
// replaced, a folder named like an option; and, against a scripted server
// that answers only whole groups, the requests of many items in groups.
#include "operations/rights/set_rights.h"

#include <gtest/gtest.h>

#include <asio/this_coro.hpp>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "api/constants.h"
#include "operation_bed.h"
#include "support/sftp_streams.h"
#include "support/wait.h"
#include "work/work.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class SetRights : public testing::OperationBed {
 protected:
  Result<OperationReport> set(std::vector<Bytes> paths, RightsChange change) {
    return with_context<OperationReport>([&](const work::Context& context) {
      return rights::set_rights(context, signals::CancelNode::make(), paths, context.home(),
                                change);
    });
  }
  Bytes home() const { return home_.string(); }
};

TEST_F(SetRights, TheGuardKeepsTheHomeAndTheKeys) {
  put(".probe", "");
  write(home_ / ".ssh" / "known", "");
  fs::create_directory_symlink(home_ / ".ssh", top_ / "keys");
  own(top_ / "keys");
  const Bytes keys = (home_ / ".ssh").string();
  struct Case {
    std::string name;
    Bytes path;
    RightsChange change;
    std::optional<Problem> refused;  // none: done
  };
  const std::vector<Case> cases = {
      {"the home with an inside change", home(), {std::nullopt, 0644, std::nullopt, false},
       Problem::InsideHome{home()}},
      {"the root with an inside change", "/", {std::nullopt, std::nullopt, 0755, false},
       Problem::InsideHome{"/"}},
      {"the home's own mode", home(), {0755, std::nullopt, std::nullopt, false}, std::nullopt},
      {"the home opened to the group", home(), {0775, std::nullopt, std::nullopt, false},
       Problem::KeyAccessRights{home()}},
      {"the keys kept private inside", keys, {std::nullopt, 0644, 0700, false}, std::nullopt},
      {"the keys opened inside", keys, {std::nullopt, 0664, std::nullopt, false},
       Problem::KeyAccessRights{keys}},
      {"a link to the keys opened", at("keys"), {0775, std::nullopt, std::nullopt, false},
       Problem::KeyAccessRights{at("keys")}},
      // No link itself, it lies where its folder's link leads.
      {"a key file through a link to its folder opened", at("keys/known"),
       {0666, std::nullopt, std::nullopt, false}, Problem::KeyAccessRights{at("keys/known")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = set({c.path}, c.change);
    ASSERT_TRUE(report) << report.error().fmt();
    if (c.refused) {
      ASSERT_EQ(report->failed.size(), 1u);
      EXPECT_EQ(report->failed.front().problem, *c.refused) << report->failed.front().problem.fmt();
      EXPECT_TRUE(report->done.empty());
    } else {
      EXPECT_TRUE(report->failed.empty()) << report->failed.front().problem.fmt();
      EXPECT_EQ(report->done, std::vector<Bytes>{c.path});
    }
  }
  EXPECT_EQ(mode_of(home_), 0755u);
  EXPECT_EQ(mode_of(home_ / ".ssh" / "known"), 0644u);
}

TEST_F(SetRights, WebRightsSpecialBitsAndOptionNames) {
  put("-site/wp-config.php", "");
  put("-site/run.sh", "");
  put("-site/page.html", "");
  put("-site/sub/deeper.txt", "");
  put("special/file", "");
  fs::permissions(top_ / "-site/wp-config.php", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(top_ / "-site/run.sh", fs::perms::owner_all);
  fs::permissions(top_ / "-site/page.html", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(top_ / "-site/sub", fs::perms::owner_all);
  ::chmod((top_ / "special").c_str(), 02775);
  ::chmod((top_ / "special/file").c_str(), 0644);

  auto web = set({at("-site")}, web_rights());
  ASSERT_TRUE(web) << web.error().fmt();
  EXPECT_EQ(web->done, std::vector<Bytes>{at("-site")});
  EXPECT_EQ(web->changes.relist, std::vector<Bytes>{at("-site")});
  EXPECT_EQ(web->changes.modified, std::vector<Bytes>{at("-site")});
  const std::vector<std::pair<std::string, unsigned>> modes = {
      {"-site", 0755},        {"-site/wp-config.php", 0600},     {"-site/run.sh", 0755},
      {"-site/page.html", 0644}, {"-site/sub", 0755}, {"-site/sub/deeper.txt", 0644}};
  for (const auto& [rest, mode] : modes) EXPECT_EQ(mode_of(top_ / rest), mode) << rest;

  auto kept = set({at("special"), at("special/file"), at("gone")},
                  {0750, std::nullopt, std::nullopt, false});
  ASSERT_TRUE(kept) << kept.error().fmt();
  EXPECT_EQ(kept->done, (std::vector<Bytes>{at("special"), at("special/file")}));
  ASSERT_EQ(kept->failed.size(), 1u);
  EXPECT_EQ(kept->failed.front().problem, Problem(Problem::Missing{at("gone")}));
  EXPECT_EQ(mode_of(top_ / "special"), 02750u);
  auto replaced = set({at("special/file")}, {04755, std::nullopt, std::nullopt, false});
  ASSERT_TRUE(replaced) << replaced.error().fmt();
  EXPECT_EQ(mode_of(top_ / "special/file"), 04755u);

  auto nothing = set({}, web_rights());
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, OperationReport{});
}

// A mode given whole sets its special bits as they stand, none included:
// what puts a setuid file back to 644, which a mode of 644 alone never does.
TEST_F(SetRights, AnExactModeClearsTheSpecialBitsItDoesNotHold) {
  put("tool", "");
  put("shared", "");
  ::chmod((top_ / "tool").c_str(), 04755);
  ::chmod((top_ / "shared").c_str(), 02775);
  const struct {
    const char* label;
    Bytes path;
    std::uint32_t mode;
    unsigned after;
  } cases[] = {
      {"setuid taken away", at("tool"), 0644, 0644},
      {"setgid kept as given", at("shared"), 02755, 02755},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RightsChange change;
    change.mode = c.mode;
    change.exact = true;
    auto done = set({c.path}, change);
    ASSERT_TRUE(done) << done.error().fmt();
    EXPECT_EQ(done->done, std::vector<Bytes>{c.path});
    EXPECT_EQ(mode_of(fs::path(c.path)), c.after);
  }
}

// What OpenSSH's server never does: it keeps its replies until a whole
// group of 64 requests (or all that are left) has come, so that a client
// that waits for each reply before it sends the next one times out.
TEST(SetRightsGroups, ManyItemsAreLookedAtAndChangedSixtyFourRequestsAtATime) {
  using testing::FakeSftpServer;
  using testing::SeenRequest;
  namespace replies = testing::replies;
  constexpr std::size_t COUNT = 130;
  const Bytes home = "/home/u";
  std::vector<Bytes> paths;
  for (std::size_t i = 0; i < COUNT; ++i) paths.push_back(home + "/f" + std::to_string(i));

  std::map<std::uint8_t, std::size_t> left;
  std::map<std::uint8_t, std::vector<std::size_t>> groups;
  std::vector<SeenRequest> held;
  FakeSftpServer::Script script = [&](const SeenRequest& r) -> FakeSftpServer::Answer {
    sftp::Attrs file;
    file.permissions = 0100644;
    held.push_back(r);
    // Every item is looked at and changed; the real path is asked once of
    // the folder that holds them all, and the look gave the type bits that
    // go with the mode.
    const auto kind = left.try_emplace(r.type, r.type == sftp::fxp::REALPATH ? 1 : COUNT).first;
    if (held.size() < std::min<std::size_t>(sftp::LOOKUP_BATCH, kind->second)) return {};
    FakeSftpServer::Answer answer;
    for (const SeenRequest& h : held) {
      if (h.type == sftp::fxp::REALPATH) {
        sftp::NameEntry real;
        real.name = testing::first_string(h);
        answer.send += replies::name(h.id, {real});
      } else if (h.type == sftp::fxp::LSTAT || h.type == sftp::fxp::STAT) {
        answer.send += replies::attrs(h.id, file);
      } else {
        answer.send += replies::status(h.id, sftp::fx::OK);
      }
    }
    groups[r.type].push_back(held.size());
    kind->second -= held.size();
    held.clear();
    return answer;
  };

  api::Runtime rt;
  std::shared_ptr<FakeSftpServer> fake;
  RightsChange change{0600, std::nullopt, std::nullopt, false};
  auto body = [&]() -> asio::awaitable<Result<OperationReport>> {
    auto executor = co_await asio::this_coro::executor;
    auto [client_end, server_end] = testing::memory_stream_pair(executor);
    FakeSftpServer::Greeting greeting{{replies::version(3)}};
    fake = FakeSftpServer::serve(executor, server_end, std::move(greeting), script);
    const auto reply_wait = std::chrono::milliseconds(500);
    auto client = co_await sftp::open_over(client_end, reply_wait,
                                           sftp::Clock::now() + reply_wait);
    if (!client) co_return fail(client.error());
    auto live = std::make_shared<work::LiveConnection>();
    live->work = *client;
    live->listing = *client;
    live->home = home;
    work::Context context(live, nullptr, nullptr, nullptr, {});
    co_return co_await rights::set_rights(context, signals::CancelNode::make(), paths, home,
                                          change);
  };
  auto report = testing::run_call<OperationReport>(rt, std::move(body));
  ASSERT_TRUE(report);
  ASSERT_TRUE(*report) << report->error().fmt();
  EXPECT_TRUE((*report)->failed.empty());
  EXPECT_EQ((*report)->done, paths);
  EXPECT_EQ((*report)->changes.modified, paths);
  const std::vector<std::size_t> grouped = {64, 64, 2};
  for (const std::uint8_t type : {sftp::fxp::LSTAT, sftp::fxp::SETSTAT})
    EXPECT_EQ(groups[type], grouped) << "request type " << int{type};
  EXPECT_EQ(groups[sftp::fxp::REALPATH], std::vector<std::size_t>{1});
  EXPECT_TRUE(groups[sftp::fxp::STAT].empty());
}

}  // namespace
}  // namespace tessaly
