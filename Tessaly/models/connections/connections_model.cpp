#include "models/connections/connections_model.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

#include "models/bridge/texts.h"

namespace tessaly::app {

ConnectionsModel::ConnectionsModel(std::shared_ptr<AppServices> services)
    : services_(std::move(services)) {}

void ConnectionsModel::setFilter(std::string filter) {
  if (filter == filter_) return;
  filter_ = std::move(filter);
  changed_.notify();
}

void ConnectionsModel::setSelection(std::optional<std::string> id) {
  if (id == selection_) return;
  selection_ = std::move(id);
  changed_.notify();
}

void ConnectionsModel::requestListFocus() {
  ++focusListRequests_;
  changed_.notify();
}

void ConnectionsModel::setOpensInTab(bool on) {
  if (on == opensInTab_) return;
  opensInTab_ = on;
  changed_.notify();
}

std::vector<ConnectionRecord> ConnectionsModel::list() const {
  return services_->connections().recentConnections(filter_);
}

bool ConnectionsModel::hasNoConnections() const {
  return services_->connections().recentConnections("").empty();
}

std::optional<ConnectionRecord> ConnectionsModel::selectedConnection() const {
  if (!selection_) return std::nullopt;
  for (auto& record : list()) {
    if (record.id == *selection_) return record;
  }
  return std::nullopt;
}

void ConnectionsModel::ensureSelection() {
  if (selectedConnection()) return;
  auto shown = list();
  setSelection(shown.empty() ? std::nullopt : std::optional(shown.front().id));
}

std::optional<std::string> ConnectionsModel::resolve(std::optional<std::string> id) const {
  return id ? id : selection_;
}

void ConnectionsModel::open(std::optional<std::string> id, OpenPlacement placement) {
  auto chosen = resolve(std::move(id));
  if (!chosen) return;
  services_->open(*chosen, opensInTab_ ? OpenPlacement::newTab : placement);
}

void ConnectionsModel::edit(std::optional<std::string> id) {
  auto host = window.lock();
  auto chosen = resolve(std::move(id));
  if (!host || !chosen) return;
  auto record = services_->connections().connection(*chosen);
  if (!record) return;
  host->presentEditor(*record, [](const ConnectionRecord&) {});
}

void ConnectionsModel::newConnection() {
  auto host = window.lock();
  if (!host) return;
  std::weak_ptr<ConnectionsModel> weak = weak_from_this();
  host->presentEditor(services_->connections().newConnection(), [weak](const ConnectionRecord& saved) {
    if (auto self = weak.lock()) self->selectSaved(saved);
  });
}

// The saved connection is chosen and the list takes the keys on its row:
// where the editor leaves the user, and a screen reader with them.
void ConnectionsModel::selectSaved(const ConnectionRecord& saved) {
  setSelection(saved.id);
  requestListFocus();
}

void ConnectionsModel::duplicate(std::string id) {
  services_->connections().duplicate(std::move(id), [self = shared_from_this()](auto result) {
    if (!result) return;  // said nowhere: the list shows what there is
    self->services_->bumpRevision();
    self->setSelection(result->id);
  });
}

void ConnectionsModel::copyAddress(std::optional<std::string> id) {
  auto host = window.lock();
  auto chosen = resolve(std::move(id));
  if (!host || !chosen) return;
  auto record = services_->connections().connection(*chosen);
  if (!record) return;
  host->copyText(services_->connections().sshURL(*record));
}

void ConnectionsModel::confirmDelete(std::optional<std::string> id) {
  auto host = window.lock();
  auto chosen = resolve(std::move(id));
  if (!host || !chosen) return;
  auto record = services_->connections().connection(*chosen);
  if (!record) return;
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = texts::connectionDeleteTitle(record->name);
  alert.informative = texts::connectionDeleteText();
  alert.buttons = {texts::commonCancel(), texts::connectionDeleteDelete()};
  alert.destructive = 1;
  std::string target = *chosen;
  host->runAlert(std::move(alert), [self = shared_from_this(), target](int button) {
    if (button != 1) return;
    auto next = self->selectionAfterRemoving(target);
    self->services_->connections().remove(target, [self, next](auto) {
      // A failed removal is not told: the list read again still shows it.
      self->services_->bumpRevision();
      self->setSelection(next);
    });
  });
}

std::optional<std::string> ConnectionsModel::selectionAfterRemoving(const std::string& id) const {
  std::vector<std::string> ids;
  for (const auto& record : list()) ids.push_back(record.id);
  auto at = std::find(ids.begin(), ids.end(), id);
  if (at == ids.end()) return selection_;
  std::size_t index = std::size_t(at - ids.begin());
  ids.erase(at);
  if (ids.empty()) return std::nullopt;
  return ids[std::min(index, ids.size() - 1)];
}

void ConnectionsModel::checkLegacy() {
  std::weak_ptr<ConnectionsModel> weak = shared_from_this();
  services_->importer().scan([weak](LegacyScanResult found) {
    auto self = weak.lock();
    if (!self || self->legacyFound_ == !found.projects.empty()) return;
    self->legacyFound_ = !found.projects.empty();
    self->changed_.notify();
  });
}

std::shared_ptr<ImportModel> ConnectionsModel::presentImport(ImportModel::Mode mode) {
  auto host = window.lock();
  if (!host) return nullptr;
  auto model = std::make_shared<ImportModel>(services_, mode);
  model->presentAgain = [shownOn = window](std::shared_ptr<ImportModel> again) {
    if (auto host = shownOn.lock()) host->presentImport(std::move(again));
  };
  host->presentImport(model);
  return model;
}

void ConnectionsModel::offerImport(std::optional<LegacyScanResult> scan, ImportModel::Mode mode) {
  if (auto model = presentImport(mode)) model->load(std::move(scan));
}

bool ConnectionsModel::importFiles(const std::vector<std::string>& files) {
  auto projects = legacyProjectFiles(files);
  if (projects.empty() || window.expired()) return false;
  auto model = presentImport(ImportModel::Mode::asked);
  model->load(std::nullopt, std::move(projects));
  return true;
}

std::string lastOpenedText(const QDateTime& when, const QDateTime& now, const QLocale& locale) {
  const QDate day = when.date();
  const QDate today = now.date();
  if (day == today) {
    // The locale's short time, less its seconds where it has them.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(QRegularExpression("[:.]?s+"));
    return locale.toString(when.time(), format.trimmed()).toStdString();
  }
  if (day == today.addDays(-1)) return texts::dateYesterday();
  if (day.year() == today.year()) return locale.toString(day, "d MMM").toStdString();
  return locale.toString(day, QLocale::ShortFormat).toStdString();
}

}  // namespace tessaly::app
