// A server window's hold on its session: the window's copy of the stored
// connection, its live browser, transfers, operations, domains and
// synchronisation points, and what needs no other live object: the
// connection's bookmarks, the session's edits and those earlier sessions
// left unsent, the completion of a typed folder path, and the closing of the
// window's hold. One per window, made when its session opens, main thread
// only.
#pragma once

#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/core.h"
#include "api/edit_session.h"
#include "models/bridge/listing_records.h"
#include "models/bridge/live_operations.h"
#include "models/bridge/live_sync.h"
#include "models/bridge/live_transfers.h"
#include "models/bridge/records.h"
#include "models/bridge/session_news.h"

namespace tessaly::app {

// A server folder the user keeps at hand.
struct ServerBookmark {
  Bytes path;
  std::string name;
  std::string label;  // shown as a badge; empty by default
  bool operator==(const ServerBookmark&) const = default;
};

// The bookmark edits of the sidebar, each the list to save, or none when
// nothing changes. A new bookmark is named after the path's last name and
// goes at `index`, at most at the end, or at the end without one.
std::optional<std::vector<Bookmark>> addingBookmark(std::vector<Bookmark> list, BytesView path,
                                                   std::optional<std::size_t> index);
// The first bookmark of the path.
std::optional<std::vector<Bookmark>> labellingBookmark(std::vector<Bookmark> list, BytesView path,
                                                      std::string label);
// Every bookmark of the path; saved even when there was none.
std::vector<Bookmark> removingBookmark(std::vector<Bookmark> list, BytesView path);
// A drag: `to` counts the positions before the bookmark is taken out.
std::optional<std::vector<Bookmark>> movingBookmark(std::vector<Bookmark> list, std::size_t from,
                                                   std::size_t to);

class ServerSession {
 public:
  virtual ~ServerSession() = default;

  virtual const std::shared_ptr<Session>& session() const = 0;
  // As the core last told it, or as the window's bookmark edits left it.
  virtual const Connection& connection() const = 0;
  virtual const ProblemContext& context() const = 0;
  virtual const std::shared_ptr<TrashGauge>& trash() const = 0;
  virtual std::shared_ptr<FolderBrowsing> browser() const = 0;
  virtual std::shared_ptr<TransfersQueueing> transfers() const = 0;
  virtual std::shared_ptr<ServerOperating> operations() const = 0;
  virtual std::shared_ptr<DomainsManaging> domains() const = 0;
  // Made on first use.
  virtual SyncPointsManaging& sync() = 0;

  // Each edit changes the list at once and saves it, unless nothing changed;
  // whether the save went is not told.
  virtual std::vector<ServerBookmark> bookmarks() const = 0;
  virtual void addBookmark(Bytes path, std::optional<std::size_t> index) = 0;
  virtual void labelBookmark(BytesView path, std::string label) = 0;
  virtual void removeBookmark(BytesView path) = 0;
  virtual void moveBookmarks(std::size_t from, std::size_t to) = 0;

  // The session's edits, whichever window opened them, but those finished.
  virtual std::vector<EditSummary> edits() const = 0;
  virtual std::vector<UnsentEditSummary> unsentEdits() const = 0;
  // Taken up again, its session kept under its id.
  virtual void resumeEdit(std::string id, Answered<void> done) = 0;
  // The answer to a conflict, a file gone or a held save; what it gives is
  // dropped.
  virtual void resolveEdit(std::shared_ptr<EditSession> edit, EditResolution choice,
                           std::function<void()> done) = 0;
  // Each answers whether it went.
  virtual void restoreEditVersion(std::shared_ptr<EditSession> edit, std::uint32_t number,
                                  std::function<void(bool)> done) = 0;
  virtual void sendEditInstead(std::shared_ptr<EditSession> edit, std::string name,
                               std::function<void(bool)> done) = 0;
  virtual void finishEdit(std::shared_ptr<EditSession> edit, std::function<void(bool)> done) = 0;
  // The server's version beside the copy of the edit with that number; an
  // edit no longer open fails with the cancelled code.
  virtual void serverCopyOfEdit(std::uint64_t number, Answered<QUrl> done) = 0;

  // What Tab makes of a typed folder path; none when the folder cannot be
  // read.
  virtual void completePath(std::string text, Bytes current,
                            std::function<void(std::vector<std::string>)> done) = 0;
  // Where Download puts what it fetches (the settings' folder, else the
  // system's downloads), and whether the settings ask for a folder at each
  // download instead.
  virtual std::string downloadFolder() const = 0;
  virtual bool asksDownloadFolder() const = 0;
  // What the settings say a download does with a name already there.
  virtual ConflictPreference onConflict() const = 0;
  // The window's hold ends; the last one closes the session once its edits
  // sent what they could.
  virtual void close(std::function<void()> done) = 0;
};

class LiveSession : public ServerSession,
                    public SessionConnectionKeeping,
                    public std::enable_shared_from_this<LiveSession> {
 public:
  // The gauge at the size of the trash when the session read it already;
  // the tree's root kept for the connection forgotten.
  static std::shared_ptr<LiveSession> make(std::shared_ptr<Core> core, std::shared_ptr<Session> session,
                                           Connection connection, std::shared_ptr<TrashGauge> trash);
  LiveSession(std::shared_ptr<Core> core, std::shared_ptr<Session> session, Connection connection,
              std::shared_ptr<TrashGauge> trash);

  const std::shared_ptr<Session>& session() const override { return session_; }
  const Connection& connection() const override { return connection_; }
  const ProblemContext& context() const override { return context_; }
  const std::shared_ptr<TrashGauge>& trash() const override { return trash_; }
  std::shared_ptr<FolderBrowsing> browser() const override { return browser_; }
  std::shared_ptr<TransfersQueueing> transfers() const override { return transfers_; }
  std::shared_ptr<ServerOperating> operations() const override { return operations_; }
  std::shared_ptr<DomainsManaging> domains() const override { return domains_; }
  SyncPointsManaging& sync() override;

  std::vector<ServerBookmark> bookmarks() const override;
  void addBookmark(Bytes path, std::optional<std::size_t> index) override;
  void labelBookmark(BytesView path, std::string label) override;
  void removeBookmark(BytesView path) override;
  void moveBookmarks(std::size_t from, std::size_t to) override;
  // Kept in the connection, and every window of it told.
  static void saveBookmarks(const std::shared_ptr<Session>& session, std::vector<Bookmark> bookmarks,
                            std::function<void(bool)> done);

  std::vector<EditSummary> edits() const override;
  std::vector<UnsentEditSummary> unsentEdits() const override;
  void resumeEdit(std::string id, Answered<void> done) override;
  void resolveEdit(std::shared_ptr<EditSession> edit, EditResolution choice,
                   std::function<void()> done) override;
  void restoreEditVersion(std::shared_ptr<EditSession> edit, std::uint32_t number,
                          std::function<void(bool)> done) override;
  void sendEditInstead(std::shared_ptr<EditSession> edit, std::string name,
                       std::function<void(bool)> done) override;
  void finishEdit(std::shared_ptr<EditSession> edit, std::function<void(bool)> done) override;
  void serverCopyOfEdit(std::uint64_t number, Answered<QUrl> done) override;

  void completePath(std::string text, Bytes current,
                    std::function<void(std::vector<std::string>)> done) override;
  std::string downloadFolder() const override { return core_->download_folder(); }
  bool asksDownloadFolder() const override { return core_->settings().ask_download_folder; }
  ConflictPreference onConflict() const override { return AppPreferences::fromCore(core_->settings()).onConflict; }
  void close(std::function<void()> done) override;

  // The news of the session: the stored connection changed. While the
  // window's own bookmark edits are being saved, its list stands.
  void replaceConnection(Connection connection) override;

 private:
  // The list now the window's, saved in the background: one save at a
  // time, the newest list waiting behind it, so that quick edits land in
  // their order and the last one stands.
  void keepBookmarks(std::vector<Bookmark> bookmarks);
  void saveNextBookmarks(std::vector<Bookmark> bookmarks);

  const std::shared_ptr<Core> core_;
  const std::shared_ptr<Session> session_;
  Connection connection_;
  bool savingBookmarks_ = false;
  std::optional<std::vector<Bookmark>> bookmarksWaiting_;
  const std::shared_ptr<TrashGauge> trash_;
  const ProblemContext context_;
  const std::shared_ptr<DomainsManaging> domains_;
  const std::shared_ptr<FolderBrowsing> browser_;
  const std::shared_ptr<TransfersQueueing> transfers_;
  const std::shared_ptr<ServerOperating> operations_;
  std::unique_ptr<LiveSync> sync_;
};

}  // namespace tessaly::app
