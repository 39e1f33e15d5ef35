// The views a server window shows over its folder list, each over the
// window's ServerViewState, which they only read, and whose actions their
// buttons call: the banner across the top of the list, the message in its
// middle, the row that chooses where a search looks, the short-lived toast
// and the running activities at its bottom. ServerOverlayFrame lays them
// all out around and over one list.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "models/common/observable.h"
#include "models/server/server_view_state.h"
#include "windows/common/elided_label.h"
#include "windows/common/public_address_link.h"

class QAbstractButton;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QVBoxLayout;

namespace tessaly::app {

class ElidedLabel;

// What a view of the state hears of it: it forgets its observers when it goes.
class StateWatch {
 public:
  explicit StateWatch(std::shared_ptr<ServerViewState> state) : state_(std::move(state)) {}
  ~StateWatch();
  StateWatch(const StateWatch&) = delete;
  StateWatch& operator=(const StateWatch&) = delete;
  void on(Observers& observers, std::function<void()> changed);
  ServerViewState& state() const { return *state_; }
  const std::shared_ptr<ServerViewState>& shared() const { return state_; }

 private:
  std::shared_ptr<ServerViewState> state_;
  std::vector<std::pair<Observers*, Observers::Token>> tokens_;
};

// The banner: nothing (hidden) while the state has none.
class ServerBannerView : public QWidget {
 public:
  static constexpr int ICON = 18;

  explicit ServerBannerView(std::shared_ptr<ServerViewState> state, QWidget* parent = nullptr);

  QLabel* icon() const { return icon_; }
  QLabel* title() const { return title_; }
  QLabel* subtitle() const { return subtitle_; }
  // The buttons of the case shown, in their order.
  std::vector<QPushButton*> buttons() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  StateWatch watch_;
  QLabel* icon_;
  // One line, cut when it is too long: a site's cause may be any length.
  ElidedLabel* title_;
  QLabel* subtitle_;
  std::vector<QPushButton*> all_;
  QPushButton *retryNow_, *reconnect_, *resend_, *openSite_, *close_;
};

// The message in the middle of the list, at most MESSAGE_WIDTH wide, made
// anew for each case.
class ServerCenterView : public QWidget {
 public:
  static constexpr int MESSAGE_WIDTH = 420;
  static constexpr int PADDING = 24;
  static constexpr int SPACING = 10;
  static constexpr int WAITING_SIDE = 88;

  explicit ServerCenterView(std::shared_ptr<ServerViewState> state, QWidget* parent = nullptr);

  // The message shown; none while the state has no centre.
  QWidget* message() const { return message_; }
  // The texts and the buttons of the message, top to bottom.
  std::vector<QLabel*> labels() const;
  std::vector<QPushButton*> buttons() const;
  PublicAddressLink* addressLine() const { return address_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void showAddress();
  void fitWidth();

  StateWatch watch_;
  QHBoxLayout* row_;
  QPointer<QWidget> message_;
  QPointer<PublicAddressLink> address_;
};

// Where a search looks: nothing (hidden) unless the window searches.
class SearchScopeView : public QWidget {
 public:
  explicit SearchScopeView(std::shared_ptr<ServerViewState> state, QWidget* parent = nullptr);

  QAbstractButton* folderSegment() const { return folder_; }
  QAbstractButton* homeSegment() const { return home_; }
  QWidget* spinner() const { return spinner_; }
  ElidedLabel* status() const { return status_; }
  QPushButton* stop() const { return stop_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  StateWatch watch_;
  QAbstractButton* folder_;
  QAbstractButton* home_;
  QWidget* spinner_;
  ElidedLabel* status_;
  QPushButton* stop_;
};

// The toast, on a layer as large as the list that never takes a click: it
// stands above the activities, lifted BOTTOM + ACTIVITY_STEP for each.
class ServerToastView : public QWidget {
 public:
  static constexpr int BOTTOM = 14;
  static constexpr int ACTIVITY_STEP = 38;
  static constexpr int FADE_MS = 200;

  explicit ServerToastView(std::shared_ptr<ServerViewState> state, QWidget* parent = nullptr);

  QLabel* toast() const { return toast_; }
  // How far the toast stands above the layer's bottom edge.
  int lift() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void place();

  StateWatch watch_;
  QLabel* toast_;
  QGraphicsOpacityEffect* fade_;
  QPropertyAnimation* fading_;
};

// The running activities, one capsule each, oldest first.
class ServerActivityView : public QWidget {
 public:
  static constexpr int WIDTH = 460;
  static constexpr int ROW_HEIGHT = 32;
  static constexpr int SPACING = 6;
  static constexpr int BOTTOM = 14;
  static constexpr int WAITING_SIDE = 26;

  explicit ServerActivityView(std::shared_ptr<ServerViewState> state, QWidget* parent = nullptr);

  const std::vector<QWidget*>& rows() const { return rows_; }

 private:
  void refresh();

  StateWatch watch_;
  QVBoxLayout* column_;
  std::vector<QWidget*> rows_;
};

// Hosts an overlay over a list: a right click anywhere on it opens the
// list's own context menu, and none once the list is gone.
class OverlayHost : public QWidget {
 public:
  explicit OverlayHost(QWidget* content, QWidget* parent = nullptr);
  void setList(QWidget* list) { list_ = list; }
  QWidget* list() const { return list_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QPointer<QWidget> list_;
};

// One folder list with the views over it: the banner and the search scope
// above it, the centre message over it while there is one, the activities
// at its bottom and the toast above them.
class ServerOverlayFrame : public QWidget {
 public:
  ServerOverlayFrame(std::shared_ptr<ServerViewState> state, QWidget* list, QWidget* parent = nullptr);

  ServerBannerView* banner() const { return banner_; }
  SearchScopeView* scope() const { return scope_; }
  OverlayHost* centerHost() const { return centerHost_; }
  ServerCenterView* center() const { return center_; }
  ServerToastView* toast() const { return toast_; }
  ServerActivityView* activities() const { return activities_; }
  // Where the list and its overlays lie.
  QWidget* area() const { return area_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  StateWatch watch_;
  ServerBannerView* banner_;
  SearchScopeView* scope_;
  QWidget* area_;
  OverlayHost* centerHost_;
  ServerCenterView* center_;
  ServerActivityView* activities_;
  ServerToastView* toast_;
};

}  // namespace tessaly::app
