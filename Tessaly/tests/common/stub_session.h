// A live session of the tests' own, holding no core session: its edits are
// those the test lists, its close is told to the test, and everything else
// answers nothing.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "models/bridge/live_session.h"

namespace tessaly::app::testing {

class StubSession : public ServerSession {
 public:
  std::vector<EditSummary> editList;
  std::function<void()> closed = [] {};

  const std::shared_ptr<Session>& session() const override { return session_; }
  const Connection& connection() const override { return connection_; }
  const ProblemContext& context() const override { return context_; }
  const std::shared_ptr<TrashGauge>& trash() const override { return trash_; }
  std::shared_ptr<FolderBrowsing> browser() const override { return nullptr; }
  std::shared_ptr<TransfersQueueing> transfers() const override { return nullptr; }
  std::shared_ptr<ServerOperating> operations() const override { return nullptr; }
  std::shared_ptr<DomainsManaging> domains() const override { return nullptr; }
  SyncPointsManaging& sync() override { std::abort(); }
  std::vector<ServerBookmark> bookmarks() const override { return {}; }
  void addBookmark(Bytes, std::optional<std::size_t>) override {}
  void labelBookmark(BytesView, std::string) override {}
  void removeBookmark(BytesView) override {}
  void moveBookmarks(std::size_t, std::size_t) override {}
  std::vector<EditSummary> edits() const override { return editList; }
  std::vector<UnsentEditSummary> unsentEdits() const override { return {}; }
  void resumeEdit(std::string, Answered<void>) override {}
  void resolveEdit(std::shared_ptr<EditSession>, EditResolution, std::function<void()>) override {}
  void restoreEditVersion(std::shared_ptr<EditSession>, std::uint32_t, std::function<void(bool)>) override {}
  void sendEditInstead(std::shared_ptr<EditSession>, std::string, std::function<void(bool)>) override {}
  void finishEdit(std::shared_ptr<EditSession>, std::function<void(bool)>) override {}
  void serverCopyOfEdit(std::uint64_t, Answered<QUrl>) override {}
  void completePath(std::string, Bytes, std::function<void(std::vector<std::string>)>) override {}
  std::string downloadFolder() const override { return {}; }
  bool asksDownloadFolder() const override { return false; }
  ConflictPreference onConflict() const override { return ConflictPreference::ask; }
  void close(std::function<void()> done) override {
    closed();
    done();
  }

 private:
  std::shared_ptr<Session> session_;
  Connection connection_;
  ProblemContext context_;
  std::shared_ptr<TrashGauge> trash_;
};

}  // namespace tessaly::app::testing
