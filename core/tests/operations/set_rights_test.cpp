// Rights changed on a real sshd as an unprivileged account: the guard that
// keeps the home and the keys safe, the web rights, special bits kept or
// replaced, a folder named like an option.
#include "operations/rights/set_rights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/constants.h"
#include "operation_bed.h"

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

}  // namespace
}  // namespace tessaly
