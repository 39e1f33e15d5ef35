#include "models/bridge/live_browser.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantList>
#include <set>

#include "models/common/user_defaults.h"
#include "models/bridge/core_asker.h"

namespace tessaly::app {

// --- One listing -----------------------------------------------------------------

FolderLoadState LiveListing::state() const { return FolderLoadState::fromCore(view_->state(), context_); }

std::vector<FolderRow> LiveListing::rows(std::uint32_t start, std::uint32_t length) const {
  std::vector<browse::Row> read = view_->rows(start, length);
  std::vector<FolderRow> out;
  out.reserve(read.size());
  for (browse::Row& row : read) out.push_back(FolderRow::fromCore(std::move(row), partialSuffix_));
  return out;
}

void LiveListing::glance(std::uint32_t start, std::uint32_t length,
                         const std::function<void(const FolderRowGlance&)>& visit) const {
  view_->glance(start, length, [&](const browse::RowGlance& row) { visit(FolderRowGlance::fromCore(row)); });
}

std::vector<FolderRowKind> LiveListing::kindsAt(const std::vector<std::uint32_t>& indexes) const {
  const std::vector<browse::RowKind> read = view_->kinds_at(indexes);
  std::vector<FolderRowKind> kinds;
  kinds.reserve(read.size());
  for (const browse::RowKind kind : read) kinds.push_back(kindFromCore(kind));
  return kinds;
}

FolderChangeSet LiveListing::takeChanges() {
  return FolderChangeSet::fromCore(view_->take_changes(), context_);
}

void LiveListing::stop() {
  if (stopping_) stopping_->cancel();
}

std::optional<std::uint32_t> LiveListing::indexOf(BytesView name) const { return view_->index_of(name); }

std::optional<std::uint32_t> LiveListing::indexOfId(std::uint64_t id) const {
  return view_->index_of_id(id);
}

std::optional<std::uint32_t> LiveListing::firstStartingWith(std::string_view typed) const {
  return view_->first_starting_with(typed);
}

void LiveListing::setFilter(std::string_view text) { view_->set_filter(text); }

// --- The browser -----------------------------------------------------------------

std::string expandedFoldersKey(const std::string& connectionId) {
  return "serverTree.expanded." + connectionId;
}

LiveBrowser::LiveBrowser(std::shared_ptr<Core> core, std::shared_ptr<Session> session,
                         std::string connectionId, ProblemContext context,
                         std::shared_ptr<DomainsManaging> domains)
    : core_(std::move(core)),
      session_(std::move(session)),
      connectionId_(std::move(connectionId)),
      context_(std::move(context)),
      domains_(std::move(domains)),
      partialSuffix_(partial_suffix()),
      home_(session_->home()),
      root_(session_->real_path(home_)),
      current_(session_->opening_folder()) {}

std::shared_ptr<FolderListing> LiveBrowser::folder(BytesView path) {
  return std::make_shared<LiveListing>(browser().folder(path), nullptr, context_, partialSuffix_);
}

std::shared_ptr<FolderListing> LiveBrowser::search(Bytes start, std::string text, bool hidden) {
  auto stopping = Cancellation::make();
  auto view = session_->search(search_query(std::move(start), std::move(text), hidden), stopping);
  return std::make_shared<LiveListing>(std::move(view), std::move(stopping), context_, partialSuffix_);
}

std::optional<DomainSummary> LiveBrowser::domainOf(BytesView path) const {
  std::optional<Domain> domain = browser().domain_of(path);
  if (!domain) return std::nullopt;
  return domains_->summaryOf(*domain);
}

std::optional<WebAddress> LiveBrowser::webAddress(BytesView path) const {
  std::optional<tessaly::WebAddress> address = browser().web_address(path);
  if (!address) return std::nullopt;
  return WebAddress::fromCore(*address);
}

std::vector<Bytes> LiveBrowser::expandedFolders() const {
  const QVariant value = userDefaults()->value(QString::fromStdString(expandedFoldersKey(connectionId_)));
  if (value.typeId() != QMetaType::QVariantList) return {};
  std::vector<Bytes> folders;
  std::set<Bytes> seen;
  for (const QVariant& element : value.toList()) {
    if (element.typeId() != QMetaType::QByteArray) return {};
    const QByteArray bytes = element.toByteArray();
    Bytes folder = session_->real_path(BytesView(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (seen.insert(folder).second) folders.push_back(std::move(folder));
  }
  return folders;
}

void LiveBrowser::setExpandedFolders(const std::vector<Bytes>& folders) {
  QVariantList list;
  for (const Bytes& folder : folders) {
    list.push_back(QByteArray(folder.data(), static_cast<qsizetype>(folder.size())));
  }
  userDefaults()->setValue(QString::fromStdString(expandedFoldersKey(connectionId_)), list);
}

void LiveBrowser::goTo(Bytes folder, Bytes top) {
  browser().go_to(folder, top);
  current_ = std::move(folder);
}

std::optional<browse::Visit> LiveBrowser::back() {
  std::optional<browse::Visit> visit = browser().back();
  if (visit) current_ = visit->folder;
  return visit;
}

std::optional<browse::Visit> LiveBrowser::forward() {
  std::optional<browse::Visit> visit = browser().forward();
  if (visit) current_ = visit->folder;
  return visit;
}

void LiveBrowser::reveal(Bytes top, Bytes path,
                         std::function<void(Expected<std::vector<Bytes>>)> done) {
  auto body = [session = session_, top = std::move(top),
               path = std::move(path)]() -> asio::awaitable<Result<std::vector<Bytes>>> {
    co_return co_await session->browser().reveal(top, path);
  };
  api::call<std::vector<Bytes>>(
      core_->runtime(), std::move(body),
      [context = context_, done = std::move(done)](api::Outcome<std::vector<Bytes>> outcome) {
        runOnMainQueue([context, done, outcome = std::move(outcome)]() mutable {
          Expected<std::vector<Bytes>> folders = fromOutcome<std::vector<Bytes>>(std::move(outcome));
          if (!folders) return done(tl::unexpected(Failure{problemFromError(folders.error(), context)}));
          done(std::move(*folders));
        });
      });
}

}  // namespace tessaly::app
