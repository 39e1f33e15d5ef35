// The state of the Connections window and every operation its list, menus
// and search perform on the saved connections. It keeps no copy of them:
// the list is asked of the core each time, and the services' revision tells
// when to ask again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/common/alert.h"
#include "models/connections/import_model.h"
#include "models/bridge/services.h"

class QDateTime;
class QLocale;

namespace tessaly::app {

// What the model needs of its window: alerts as sheets, the editor, the
// clipboard.
class ConnectionsWindowHost {
 public:
  virtual ~ConnectionsWindowHost() = default;
  virtual void runAlert(AlertSpec alert, std::function<void(int button)> answer) = 0;
  virtual void presentEditor(ConnectionRecord record,
                             std::function<void(const ConnectionRecord&)> onSaved) = 0;
  virtual void copyText(const std::string& text) = 0;
  // Puts the import sheet over the model on the window; the model's sheet
  // handle holds it from then on.
  virtual void presentImport(std::shared_ptr<ImportModel> model) = 0;
};

class ConnectionsModel : public std::enable_shared_from_this<ConnectionsModel> {
 public:
  explicit ConnectionsModel(std::shared_ptr<AppServices> services);

  AppServices& services() { return *services_; }
  std::weak_ptr<ConnectionsWindowHost> window;
  Observers& changed() { return changed_; }

  const std::string& filter() const { return filter_; }
  void setFilter(std::string filter);
  const std::optional<std::string>& selection() const { return selection_; }
  void setSelection(std::optional<std::string> id);
  std::int64_t focusListRequests() const { return focusListRequests_; }
  void requestListFocus();
  bool opensInTab() const { return opensInTab_; }
  void setOpensInTab(bool on);

  // The connections the filter selects, the last opened first.
  std::vector<ConnectionRecord> list() const;
  bool hasNoConnections() const;
  std::optional<ConnectionRecord> selectedConnection() const;
  void ensureSelection();

  void open(std::optional<std::string> id, OpenPlacement placement);
  void edit(std::optional<std::string> id);
  void newConnection();
  void selectSaved(const ConnectionRecord& saved);
  void duplicate(std::string id);
  void copyAddress(std::optional<std::string> id);
  void confirmDelete(std::optional<std::string> id);
  // The selection once `id` is gone: the connection that takes its place,
  // else the new last one.
  std::optional<std::string> selectionAfterRemoving(const std::string& id) const;

  // The older version's projects were found on this computer.
  bool legacyFound() const { return legacyFound_; }
  // Scans for them, and says whether any was found.
  void checkLegacy();
  // The import sheet on the window: what a scan found, or a new scan.
  void offerImport(std::optional<LegacyScanResult> scan, ImportModel::Mode mode);
  // The sheet over the older version's project files among `files`; false
  // when there is none, or no window.
  bool importFiles(const std::vector<std::string>& files);

 private:
  std::optional<std::string> resolve(std::optional<std::string> id) const;
  std::shared_ptr<ImportModel> presentImport(ImportModel::Mode mode);

  std::shared_ptr<AppServices> services_;
  Observers changed_;
  std::string filter_;
  std::optional<std::string> selection_;
  std::int64_t focusListRequests_ = 0;
  bool opensInTab_ = false;
  bool legacyFound_ = false;
};

// When a connection was last opened, as its row says it: the time without
// seconds today, the word for yesterday, day and abbreviated month this
// year, else the short date with its year.
std::string lastOpenedText(const QDateTime& when, const QDateTime& now, const QLocale& locale);

}  // namespace tessaly::app
