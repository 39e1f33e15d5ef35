// The server window's Go to Folder with no display: where typed paths
// start (the designated folder, else the home in its real form while search
// results are shown), Tab asked from there, and the go that shows a folder
// or a file's path and says so when the server knows neither.
#include <gtest/gtest.h>

#include <set>

#include "models/bridge/texts.h"
#include "models/server/go_to_flow.h"

namespace tessaly::app {
namespace {

const Bytes HOME = "/home/ann";
// The home as the session really has it: a link points there.
const Bytes REAL_HOME = "/data/ann";

struct GoCase {
  const char* name;
  std::optional<Bytes> designated;
  std::string typed;
  std::optional<Bytes> arrives;  // none: the sheet says the path is missing
  friend void PrintTo(const GoCase& c, std::ostream* out) { *out << c.name; }
};

class WindowGoingTo : public ::testing::TestWithParam<GoCase> {
 protected:
  // What the server holds.
  const std::set<Bytes> known = {"/srv/www", "/home/ann/notes.txt", "/data/ann/a/b", "/home/ann/a/b"};
  std::vector<Bytes> asked;
  std::vector<Bytes> arrived;
  int dismissed = 0;

  std::shared_ptr<GoToFolderModel> sheet(std::optional<Bytes> designated) {
    GoToWindow window;
    window.base = goToBase(designated, [] { return REAL_HOME; });
    window.home = HOME;
    window.exists = [this](Bytes path, std::function<void(bool)> done) {
      asked.push_back(path);
      done(known.contains(path));
    };
    window.arrive = [this](const Bytes& path) { arrived.push_back(path); };
    window.dismiss = [this] { ++dismissed; };
    return goToFolderSheet(std::move(window));
  }
};

TEST_P(WindowGoingTo, TheTypedPathIsLookedUpThenShown) {
  const GoCase& c = GetParam();
  auto model = sheet(c.designated);
  model->setText(c.typed);
  model->go();
  EXPECT_FALSE(model->busy());
  if (c.arrives) {
    EXPECT_EQ(arrived, std::vector<Bytes>{*c.arrives});
    EXPECT_FALSE(model->problem());
  } else {
    EXPECT_TRUE(arrived.empty());
    EXPECT_EQ(model->problem(), texts::serverGoToMissing());
    EXPECT_EQ(model->text(), c.typed) << "the text stays for correction";
  }
}

INSTANTIATE_TEST_SUITE_P(
    GoToFolder, WindowGoingTo,
    ::testing::Values(GoCase{"AFolderFromTheRoot", Bytes("/home/ann"), "/srv/www", Bytes("/srv/www")},
                      GoCase{"AFileHandedOnLikeAFolder", Bytes("/home/ann"), "notes.txt", Bytes("/home/ann/notes.txt")},
                      GoCase{"TheHomeForATilde", Bytes("/srv"), "~/a/b", Bytes("/home/ann/a/b")},
                      GoCase{"Missing", Bytes("/home/ann"), "/nowhere", std::nullopt},
                      GoCase{"RelativeDuringASearchFromTheRealHome", std::nullopt, "a/b", Bytes("/data/ann/a/b")},
                      GoCase{"ANulIsNeverSent", Bytes("/home/ann"), std::string("a\0b", 3), std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(GoToFolder, TabAsksFromTheBaseAndAGoneWindowHearsNothing) {
  std::vector<std::pair<std::string, Bytes>> completions;
  std::function<void(bool)> pending;
  int arrivals = 0;
  GoToWindow window;
  window.base = goToBase(std::nullopt, [] { return REAL_HOME; });
  window.home = HOME;
  window.completePath = [&](std::string text, Bytes base, std::function<void(std::vector<std::string>)> done) {
    completions.emplace_back(text, base);
    done({"~/alpha/"});
  };
  window.exists = [&](Bytes, std::function<void(bool)> done) { pending = std::move(done); };
  window.arrive = [&](const Bytes&) { ++arrivals; };
  auto model = goToFolderSheet(std::move(window));
  model->setText("~/al");
  model->complete();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0], (std::pair<std::string, Bytes>{"~/al", REAL_HOME}));
  EXPECT_EQ(model->text(), "~/alpha/");

  // The sheet goes while the server is asked: the window still shows the
  // path, and the sheet gone hears nothing.
  model->go();
  ASSERT_TRUE(pending);
  std::weak_ptr<GoToFolderModel> gone = model;
  model.reset();
  EXPECT_TRUE(gone.expired());
  pending(true);
  EXPECT_EQ(arrivals, 1);
}

}  // namespace
}  // namespace tessaly::app
