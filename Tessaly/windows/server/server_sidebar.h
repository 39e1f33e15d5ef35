// The sidebar pane of a server window: its outline of places by section,
// painted from what its controller says each row shows, and below 120
// pixels wide the rail of one button per section, whose places open in a
// popup beside the button. It shows what the sidebar's controller holds and
// passes on the user's gestures; the controller reaches the window.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "models/server/server_sidebar.h"
#include "models/server/sidebar_rail.h"
#include "windows/common/text_popover.h"

class QLabel;
class QListWidget;
class QStackedWidget;
class QVBoxLayout;

namespace tessaly::app {

// A capsule with a short text: a place's label, a rail button's count.
// Emphasized (on a selected row of the active window) it turns white with
// its text in the tint.
class BadgeView : public QWidget {
 public:
  BadgeView(qreal pointSize, int horizontalInset, int verticalInset, QWidget* parent);
  void setText(const QString& text);
  QString text() const { return text_; }
  void setTint(const QColor& tint);
  QColor tint() const { return tint_; }
  void setEmphasized(bool emphasized);
  bool emphasized() const { return emphasized_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor tint_;
  bool emphasized_ = false;
  int horizontalInset_;
  int verticalInset_;
};

// Draws rows of places from their looks: the symbol, the title or the
// label's badge, the detail below, the state image at the trailing edge.
class PlaceRowDelegate : public QStyledItemDelegate {
 public:
  using LookOf = std::function<std::optional<PlaceLook>(const QModelIndex&)>;
  using HeightOf = std::function<int(const QModelIndex&)>;
  PlaceRowDelegate(LookOf lookOf, HeightOf heightOf, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // The look drawn in `rect`; selected and active, its badge is emphasized.
  static void paintLook(QPainter* painter, const QStyleOptionViewItem& option, const PlaceLook& look);
  // Where the badge of a look goes in a row.
  static QRect badgeRect(const QStyleOptionViewItem& option, const PlaceLook& look);

 protected:
  LookOf lookOf_;
  HeightOf heightOf_;
};

// The outline of the sidebar: it tells of every mouse press before it
// handles it. Its selected place is its current row only while it has the
// keys, so that a screen reader hears no row of it holding them while they
// are in another list.
class SidebarOutline : public QTreeView {
 public:
  explicit SidebarOutline(QWidget* parent);
  std::function<void()> mouseWentDown = [] {};
  std::function<void()> resized = [] {};
  bool leftButtonGoingDown() const { return leftDown_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;

 private:
  bool leftDown_ = false;
};

// A section's header row: its symbol, its title and a button that explains
// it.
class SectionHeader : public QWidget {
 public:
  SectionHeader(SidebarSection section, QWidget* parent);
  QToolButton* help() const { return help_; }
  std::function<void(QToolButton*)> explain = [](QToolButton*) {};

 private:
  QToolButton* help_;
};

// A rail button: the section's icon, its count's badge and a warning dot.
class RailButton : public QToolButton {
 public:
  RailButton(SidebarSection section, QWidget* parent);
  SidebarSection section() const { return section_; }
  void showEntry(const RailEntry& entry);
  BadgeView* badge() const { return badge_; }
  QWidget* dot() const { return dot_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  SidebarSection section_;
  BadgeView* badge_;
  QWidget* dot_;
};

class SidebarRailView : public QWidget {
 public:
  // The rail's buttons: this square, this far apart, the first this far
  // below the top.
  static constexpr int BUTTON = 32;
  static constexpr int SPACING = 10;
  static constexpr int TOP = 8;

  explicit SidebarRailView(QWidget* parent);
  // The buttons stay while the sections do; their looks follow the entries.
  void setEntries(const std::vector<RailEntry>& entries);
  const std::vector<RailButton*>& buttons() const { return buttons_; }
  std::function<void(SidebarSection, RailButton*)> choose = [](SidebarSection, RailButton*) {};

 private:
  QVBoxLayout* stack_;
  std::vector<RailButton*> buttons_;
};

// The places of one section, chosen by a click or by Return.
class RailPlacesPopup : public QFrame {
 public:
  RailPlacesPopup(const std::string& title, std::vector<SidebarPlace> places, std::optional<int> chosen,
                  QWidget* parent);
  std::function<void(int row)> choose = [](int) {};
  QListWidget* list() const { return list_; }
  // Shown beside the button's right edge.
  void showBeside(QWidget* button);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void chooseRow(int row);
  std::vector<SidebarPlace> places_;
  std::optional<int> chosen_;
  QListWidget* list_;
};

class ServerSidebarView : public QWidget {
 public:
  explicit ServerSidebarView(QWidget* parent);
  ~ServerSidebarView() override;

  ServerSidebarController& controller() { return controller_; }
  // Whether the rail shows in place of the outline.
  bool railShown() const;
  SidebarOutline* outline() const { return outline_; }
  SidebarRailView* rail() const { return rail_; }
  RailPlacesPopup* popup() const { return popup_; }
  // The popover of an invitation row, or of a section's help, while shown.
  TextPopover* invitation() const { return invitation_; }
  TextPopover* explanation() const { return explanation_; }
  // The plain row's height.
  int rowHeight() const;
  // The header row's widget of a section.
  SectionHeader* header(SidebarSection section) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void laidOut();
  void installHeaders();
  void showInvitation(const SidebarItem& item, SidebarInvite offer);
  void openSection(SidebarSection section, RailButton* button);
  double inviteTextHeight(const std::string& text) const;

  ServerSidebarController controller_;
  QStackedWidget* faces_;
  SidebarOutline* outline_;
  SidebarRailView* rail_;
  QPointer<RailPlacesPopup> popup_;
  QPointer<TextPopover> invitation_;
  QPointer<TextPopover> explanation_;
};

}  // namespace tessaly::app
