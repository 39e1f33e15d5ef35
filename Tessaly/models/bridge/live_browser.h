// A window's folders over its core session: LiveListing reads one core
// folder view (or one search) as the window's records, LiveBrowser is the
// window's browser with its history, order, searches, domains and the
// folders its tree keeps expanded from one window of the connection to the
// next. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "api/core.h"
#include "models/bridge/listing_records.h"

namespace tessaly::app {

class LiveListing : public FolderListing {
 public:
  // `stopping` ends a search; none for a folder's listing.
  LiveListing(browse::ViewRef view, std::shared_ptr<Cancellation> stopping, ProblemContext context,
              std::string partialSuffix)
      : view_(std::move(view)),
        stopping_(std::move(stopping)),
        context_(std::move(context)),
        partialSuffix_(std::move(partialSuffix)) {}

  std::uint64_t id() const override { return view_->id(); }
  Bytes path() const override { return view_->path(); }
  std::uint32_t count() const override { return view_->count(); }
  std::uint32_t hidden() const override { return view_->hidden(); }
  FolderLoadState state() const override;
  std::vector<FolderRow> rows(std::uint32_t start, std::uint32_t length) const override;
  void glance(std::uint32_t start, std::uint32_t length,
              const std::function<void(const FolderRowGlance&)>& visit) const override;
  std::vector<FolderRowKind> kindsAt(const std::vector<std::uint32_t>& indexes) const override;
  FolderChangeSet takeChanges() override;
  void stop() override;
  std::optional<std::uint32_t> indexOf(BytesView name) const override;
  std::optional<std::uint32_t> indexOfId(std::uint64_t id) const override;
  std::optional<std::uint32_t> firstStartingWith(std::string_view typed) const override;
  void setFilter(std::string_view text) override;

 private:
  const browse::ViewRef view_;
  const std::shared_ptr<Cancellation> stopping_;
  const ProblemContext context_;
  const std::string partialSuffix_;
};

class LiveBrowser : public FolderBrowsing {
 public:
  // Opens where the session opens its windows; the tree's root is the home
  // in the core's form.
  LiveBrowser(std::shared_ptr<Core> core, std::shared_ptr<Session> session, std::string connectionId,
              ProblemContext context, std::shared_ptr<DomainsManaging> domains);

  const std::string& connectionId() const override { return connectionId_; }
  const Bytes& home() const override { return home_; }
  const Bytes& root() const override { return root_; }
  const Bytes& current() const override { return current_; }
  bool canGoBack() const override { return browser().can_go_back(); }
  bool canGoForward() const override { return browser().can_go_forward(); }
  browse::Order order() const override { return browser().order(); }
  bool showHidden() const override { return browser().show_hidden(); }

  std::shared_ptr<FolderListing> folder(BytesView path) override;
  // Runs until it ends by itself or its listing's stop.
  std::shared_ptr<FolderListing> search(Bytes start, std::string text, bool hidden) override;
  std::optional<DomainSummary> domainOf(BytesView path) const override;
  std::optional<WebAddress> webAddress(BytesView path) const override;
  // Under "serverTree.expanded." and the connection's id, as a list of the
  // folders' bytes; read in the core's form, repeats dropped, and as none
  // when the value is not such a list.
  std::vector<Bytes> expandedFolders() const override;
  void setExpandedFolders(const std::vector<Bytes>& folders) override;
  void goTo(Bytes folder, Bytes top) override;
  void showUnder(Bytes top) override { browser().show_under(top); }
  std::optional<browse::Visit> back() override;
  std::optional<browse::Visit> forward() override;
  void setOrder(const browse::Order& order) override { browser().set_order(order); }
  void setShowHidden(bool show) override { browser().set_show_hidden(show); }
  void refresh(BytesView path) override { browser().refresh(path); }
  void refreshShown() override { browser().refresh_shown(); }
  std::optional<std::int64_t> listedAt(BytesView path) const override {
    return browser().listed_at(path);
  }
  void reveal(Bytes top, Bytes path,
              std::function<void(Expected<std::vector<Bytes>>)> done) override;

 private:
  browse::Browser& browser() const { return session_->browser(); }

  const std::shared_ptr<Core> core_;
  const std::shared_ptr<Session> session_;
  const std::string connectionId_;
  const ProblemContext context_;
  const std::shared_ptr<DomainsManaging> domains_;
  const std::string partialSuffix_;
  const Bytes home_;
  const Bytes root_;
  Bytes current_;
};

// The user-default key of a connection's expanded folders.
std::string expandedFoldersKey(const std::string& connectionId);

}  // namespace tessaly::app
