// The Connections window: the welcome column, the list of connections with
// its search, context menu and footer, over one ConnectionsModel.
#pragma once

#include <QMainWindow>
#include <map>
#include <memory>
#include <string>

#include "models/common/commands.h"
#include "models/connections/connections_model.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace tessaly::app {

class ConnectionsWindow : public QMainWindow, public Responder {
 public:
  explicit ConnectionsWindow(std::shared_ptr<AppServices> services, QWidget* parent = nullptr);
  ~ConnectionsWindow() override;

  ConnectionsModel& model() { return *model_; }
  QListWidget* list() const { return list_; }
  QLineEdit* search() const { return search_; }

  std::optional<CommandState> validate(Command command) override;
  void perform(Command command) override;

  // Sends a command along the chain of the window (set by the delegate).
  std::function<void(Command)> sendCommand;
  // The state the window's chain gives a command (set by the delegate).
  std::function<CommandState(Command)> commandState;

  // Rebuilds the list from the core.
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QWidget* welcomeColumn();
  QWidget* row(const ConnectionRecord& record, bool isOpen, const std::string& when);
  // When the connection was last opened, as its row says it.
  static std::string lastOpened(const ConnectionRecord& record);
  void contextMenu(const QPoint& at);
  void markSelectedRow();
  // The pencil of the selected row and of the row under the pointer.
  void showEditButtons();
  // The list takes the keys, a connection selected.
  void focusList();

  std::shared_ptr<AppServices> services_;
  std::shared_ptr<ConnectionsModel> model_;
  std::shared_ptr<ConnectionsWindowHost> host_;
  std::vector<std::pair<Observers*, int>> observing_;
  QStackedWidget* sides_ = nullptr;
  QListWidget* list_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* filterNone_ = nullptr;
  QLabel* forTab_ = nullptr;
  QPushButton* connect_ = nullptr;
  QPushButton* newConnection_ = nullptr;
  QPushButton* importLink_ = nullptr;
  // The connection of the row under the pointer.
  std::optional<std::string> hovered_;
  // What each row's widget shows, so that only a changed row is drawn again.
  struct DrawnRow {
    ConnectionRecord record;
    bool open = false;
    std::string when;
    bool operator==(const DrawnRow&) const = default;
  };
  std::map<std::string, DrawnRow> rowsDrawn_;
  std::int64_t focusRequestsSeen_ = 0;
  bool refreshing_ = false;
  bool legacyChecked_ = false;
};

}  // namespace tessaly::app
