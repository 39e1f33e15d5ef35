// What the tests of the rights commands stand on: the live bed's real core
// and sshd, the window's real operations with their calls of setRights
// written down, and a window as far as the rights commands go, which keeps
// what they asked of it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/commands/rights_commands.h"
#include "models/commands/undo_stack.h"
#include "tests/bridge/live_bed.h"

namespace tessaly::app {

// The live operations, each call of setRights written down first.
class RecordingOperations : public LiveOperations {
 public:
  using LiveOperations::LiveOperations;
  struct Call {
    std::vector<Bytes> paths;
    RightsChange change;
    bool operator==(const Call&) const = default;
  };
  void setRights(std::vector<Bytes> paths, RightsChange change, std::shared_ptr<Task> stopping,
                 Answered<OperationOutcome> done) override {
    calls.push_back({paths, change});
    LiveOperations::setRights(std::move(paths), change, std::move(stopping), std::move(done));
  }
  std::vector<Call> calls;
};

class RecordingRightsWindow : public RightsWindow {
 public:
  struct Shown {
    std::string title;
    ServerProblem problem;
    std::string text;
  };

  std::shared_ptr<ServerOperating> operations() override { return ops; }
  void registerUndo(UndoStep step) override {
    history.registerUndo(step);
    undo.push_back(std::move(step));
  }
  std::function<void()> beginActivity(std::string title, std::function<void()> stop) override {
    activities.push_back(std::move(title));
    stopActivity = std::move(stop);
    ++running;
    return [count = std::weak_ptr<int>(runningCount)] {
      if (auto held = count.lock()) --*held;
    };
  }
  void runOperation(WindowOperation operation) override {
    operationTitles.push_back(operation.title);
    operation.work(std::make_shared<Task>(),
                   [this](Expected<WindowOperation::Done> done) { operationResults.push_back(std::move(done)); });
  }
  void showProblem(std::string title, ServerProblem problem, std::string text) override {
    problems.push_back({title, problem, text});
    if (onProblem) onProblem(problems.back());
  }
  void flushPendingViews() override { ++flushes; }
  void updateInspector(bool reread) override {
    if (reread) ++rereads;
  }
  void forgetModesWithin(const Bytes& folder) override {
    history.forgetModesWithin(folder);
    std::erase_if(undo, [&](const UndoStep& step) {
      return std::any_of(step.modesOf.begin(), step.modesOf.end(),
                         [&](const std::string& path) { return holds_home(folder, path); });
    });
  }

  // Activities begun and not ended.
  int activitiesRunning() const { return *runningCount; }

  std::shared_ptr<RecordingOperations> ops;
  std::vector<UndoStep> undo;
  // The same steps in a window's history, undone as Edit › Undo does.
  UndoStack history;
  std::vector<std::string> activities;
  std::function<void()> stopActivity;
  std::vector<std::string> operationTitles;
  std::vector<Expected<WindowOperation::Done>> operationResults;
  std::vector<Shown> problems;
  std::function<void(const Shown&)> onProblem;
  int flushes = 0;
  int rereads = 0;

 private:
  std::shared_ptr<int> runningCount = std::make_shared<int>(0);
  int& running = *runningCount;
};

class RightsBed : public LiveBed {
 protected:
  void SetUp() override {
    LiveBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setCurrentTexts(Texts::forLanguage("en"));
    live_ = open(connection_);
    ASSERT_TRUE(live_);
    window_->ops = std::make_shared<RecordingOperations>(live_->session(), live_->context());
  }
  void TearDown() override {
    window_.reset();
    LiveBed::TearDown();
  }

  // A folder of the test's own that the account owns.
  fs::path ownedFolder() {
    const fs::path folder = own_folder(true);
    own(folder);
    return folder;
  }
  void own(const fs::path& path) const { EXPECT_EQ(::chown(path.c_str(), account_->uid, account_->gid), 0); }
  // A file of the account's with that mode.
  fs::path file(const fs::path& path, std::uint32_t mode) {
    write(path, "x");
    own(path);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }
  static std::uint32_t modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
  }
  static RightsTarget target(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {path.string(), info.st_mode, S_ISDIR(info.st_mode) ? FolderRowKind::folder : FolderRowKind::file};
  }
  // The sheet's plan for these items, as the window's Edit Rights opens it.
  RightsSheetPlan planFor(const std::vector<fs::path>& paths) {
    std::vector<RightsTarget> rows;
    for (const fs::path& path : paths) rows.push_back(target(path));
    return *planRightsSheet(std::move(rows), std::nullopt, false, live_->session()->home(),
                            [this](const std::vector<Bytes>& asked) { return live_->session()->visitors_reach(asked); });
  }
  // The window's undo or redo of `step`; none when it failed.
  std::optional<UndoStep> run(const UndoStep& step) {
    std::optional<std::optional<UndoStep>> answered;
    step.run([&](std::optional<UndoStep> next) { answered = std::move(next); });
    if (!testing::runUntil([&] { return answered.has_value(); }, WAIT_MS)) {
      ADD_FAILURE() << "the step never ended";
      return std::nullopt;
    }
    return std::move(*answered);
  }
  bool settled() const { return window_->activitiesRunning() == 0; }

  ServerSession* live_ = nullptr;
  std::shared_ptr<RecordingRightsWindow> window_ = std::make_shared<RecordingRightsWindow>();
};

}  // namespace tessaly::app
