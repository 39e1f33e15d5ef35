#include "models/inspector/inspector_feed.h"

#include <algorithm>

#include "api/browse.h"
#include "models/bridge/texts.h"
#include "models/common/text_util.h"
#include "models/folders/server_paths.h"

namespace tessaly::app {
namespace {


bool ready(const ServerSession& live) { return live.session()->state().is<SessionState::Ready>(); }

std::optional<SyncPointSummary> pointOn(ServerSession& live, BytesView folder) {
  for (SyncPointSummary& point : live.sync().syncPoints()) {
    if (point.folder == folder) return std::move(point);
  }
  return std::nullopt;
}

std::optional<ServerBookmark> bookmarkOn(const ServerSession& live, BytesView path) {
  for (ServerBookmark& bookmark : live.bookmarks()) {
    if (bookmark.path == path) return std::move(bookmark);
  }
  return std::nullopt;
}

}  // namespace

InspectorModel::Subject InspectorModel::subjectOf(const Selection& selection) {
  using Kind = Subject::Kind;
  if (auto* here = std::get_if<Here>(&selection)) return {Kind::folder, here->path};
  if (auto* one = std::get_if<One>(&selection)) return {Kind::element, one->path};
  if (auto* missing = std::get_if<Missing>(&selection)) return {Kind::missing, missing->path};
  return {Kind::several, {}};
}

std::string rightsFieldOf(const RightsLook& look) {
  if (!look.common) return {};
  std::string digits;
  for (std::uint32_t mode = *look.common & 07777; mode != 0; mode >>= 3) {
    digits.insert(digits.begin(), static_cast<char>('0' + (mode & 7)));
  }
  while (digits.size() < 3) digits.insert(digits.begin(), '0');
  return digits;
}

InspectorFeed::InspectorFeed(InspectorModel& model)
    : model_(model), sizes_(model.size), self_(std::make_shared<InspectorFeed*>(this)) {}

InspectorFeed::~InspectorFeed() { *self_ = nullptr; }

std::string InspectorFeed::titleForPath(BytesView path, BytesView home) { return app::titleForPath(path, home); }

bool InspectorFeed::update(const InspectorSource& source, bool readDetailsAgain) {
  live_ = source.live;
  if (!live_) {
    model_.connected.set(false);
    return true;
  }
  model_.connected.set(ready(*live_));
  bool keepsMissing = true;
  if (source.missingPlace) {
    if (auto missing = missingOf(source)) {
      model_.update(std::move(*missing));
      model_.rights.set(std::nullopt);
      inspected_.reset();
      return true;
    }
    keepsMissing = false;
  }
  if (source.many) {
    inspected_.reset();
    model_.update(InspectorModel::Many{source.many->count, source.many->size});
    fillRights(source.many->modes, false);
  } else if (source.selected.size() == 1) {
    const InspectedRow& row = source.selected.front();
    const bool fresh = inspected_ != row.path;
    if (fresh) {
      inspected_ = row.path;
      sizes_.stop();
    }
    model_.update(oneOf(source, row));
    fillRights({row.row.rights}, isFolderKind(row.row.kind));
    if (fresh || readDetailsAgain) startDetails(row.path);
  } else if (!source.selected.empty()) {
    inspected_.reset();
    InspectorModel::Many many;
    many.count = static_cast<std::int64_t>(source.selected.size());
    for (const InspectedRow& row : source.selected) {
      if (!isFolderKind(row.row.kind)) many.size += row.row.size;
    }
    model_.update(many);
    std::vector<std::uint32_t> modes;
    modes.reserve(source.selected.size());
    for (const InspectedRow& row : source.selected) modes.push_back(row.row.rights);
    fillRights(modes, false);
  } else {
    inspected_.reset();
    // A size computed for another folder is not this one's.
    if (sized_ && *sized_ != source.folder.value_or(live_->browser()->root())) {
      sizes_.stop();
      sized_.reset();
    }
    model_.update(hereOf(source));
  }
  return keepsMissing;
}

void InspectorFeed::fillRights(const std::vector<std::uint32_t>& modes, bool folder) {
  RightsLook look = rights_look(modes, folder);
  model_.rightsField.set(rightsFieldOf(look));
  model_.rights.set(std::move(look));
}

InspectorModel::Here InspectorFeed::hereOf(const InspectorSource& source) const {
  InspectorModel::Here here;
  // During a search no folder is shown: the tree's root stands for it.
  const Bytes folder = source.folder.value_or(live_->browser()->root());
  const Bytes& home = live_->browser()->home();
  here.folder = titleForPath(folder, home);
  here.path = display_path(folder);
  here.connection = source.connectionName;
  const Connection& connection = live_->connection();
  ServerSummary summary;
  summary.user = connection.user;
  summary.host = connection.host;
  summary.port = connection.port;
  summary.home = home;
  summary.software = live_->session()->server().software;
  summary.shellTalk = live_->session()->shell_talk();
  here.summary = std::move(summary);
  here.sync = pointOn(*live_, folder);
  here.bookmark = bookmarkOn(*live_, folder);
  if (auto domain = live_->browser()->domainOf(folder); domain && domain->folder == folder) here.domain = std::move(domain);
  return here;
}

InspectorModel::One InspectorFeed::oneOf(const InspectorSource&, const InspectedRow& row) const {
  InspectorModel::One one;
  one.row = row.row;
  one.path = row.path;
  one.pathText = display_path(row.path);
  const auto browser = live_->browser();
  one.webAddress = browser->webAddress(row.path);
  if (row.row.kind == FolderRowKind::folder) {
    if (auto domain = browser->domainOf(row.path); domain && domain->folder == row.path) one.domain = std::move(domain);
    one.sync = pointOn(*live_, row.path);
    one.bookmark = bookmarkOn(*live_, row.path);
  }
  one.linkable = !holds_home(row.path, browser->home());
  // Details already read of this item stay until new ones come.
  if (auto* shown = std::get_if<InspectorModel::One>(&model_.selection.get()); shown && shown->path == row.path) {
    one.details = shown->details;
  }
  return one;
}

std::optional<InspectorModel::Missing> InspectorFeed::missingOf(const InspectorSource& source) const {
  const Bytes& path = *source.missingPlace;
  InspectorModel::Missing missing;
  missing.path = path;
  missing.pathText = display_path(path);
  missing.sync = pointOn(*live_, path);
  missing.bookmark = bookmarkOn(*live_, path);
  bool domain = false;
  for (const DomainSummary& known : live_->domains()->domains()) domain |= known.folder == path;
  if (!missing.sync && !missing.bookmark && !domain) return std::nullopt;
  if (missing.sync) missing.title = missing.sync->label.empty() ? missing.sync->name : missing.sync->label;
  else missing.title = titleForPath(path, live_->browser()->home());
  return missing;
}

void InspectorFeed::startDetails(const Bytes& path) {
  const std::uint64_t run = ++detailsRun_;
  if (!ready(*live_)) return;
  live_->operations()->info(path, [self = self_, run, path](Expected<ItemDetails> details) {
    InspectorFeed* feed = *self;
    if (!feed || run != feed->detailsRun_ || !details) return;
    auto* shown = std::get_if<InspectorModel::One>(&feed->model_.selection.get());
    if (!shown || shown->path != path) return;
    InspectorModel::One next = *shown;
    next.details = std::move(*details);
    feed->model_.update(std::move(next));
  });
}

void InspectorFeed::computeSize() {
  auto* shown = std::get_if<InspectorModel::One>(&model_.selection.get());
  if (!live_ || !shown || !isFolderKind(shown->row.kind)) return;
  computeSizeOf(shown->path);
}

void InspectorFeed::computeSizeOf(Bytes path) {
  if (!live_) return;
  sized_ = path;
  sizes_.start(std::move(path), [operations = live_->operations()](Bytes path, std::shared_ptr<Task> stopping,
                                                                     Answered<FolderSizeSummary> done) {
    operations->folderSize(std::move(path), std::move(stopping), std::move(done));
  });
}

void InspectorFeed::stopSize() { sizes_.stop(); }

void InspectorFeed::checkDomain() {
  auto* shown = std::get_if<InspectorModel::One>(&model_.selection.get());
  if (!live_ || !shown || !shown->domain) return;
  const std::uint64_t run = ++testRun_;
  model_.domainChecking.set(true);
  const Bytes folder = shown->domain->folder;
  live_->domains()->test(folder, shown->domain->url, [self = self_, run, folder](DomainTestResult result) {
    InspectorFeed* feed = *self;
    if (!feed || run != feed->testRun_) return;
    feed->model_.domainChecking.set(false);
    // The test's result shows at once; the window's next update finds it
    // in the session's domains too.
    auto* shown = std::get_if<InspectorModel::One>(&feed->model_.selection.get());
    if (!shown || !shown->domain || shown->domain->folder != folder) return;
    InspectorModel::One next = *shown;
    next.domain->lastTest = std::move(result);
    feed->model_.update(std::move(next));
  });
}

}  // namespace tessaly::app
