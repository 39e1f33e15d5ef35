// The state of the Connections window and every operation its list, menus
// and search perform on the saved connections. It keeps no copy of them:
// the list is asked of the core each time, and the services' revision tells
// when to ask again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/alert.h"
#include "models/services.h"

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

 private:
  std::optional<std::string> resolve(std::optional<std::string> id) const;

  std::shared_ptr<AppServices> services_;
  Observers changed_;
  std::string filter_;
  std::optional<std::string> selection_;
  std::int64_t focusListRequests_ = 0;
  bool opensInTab_ = false;
};

}  // namespace tessaly::app
