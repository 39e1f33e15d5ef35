// The sidebar pane of a server window: its list of places by section, and
// below 120 pixels wide the rail of one button per section, whose places
// open in a popup beside the button. It shows what the sidebar's model
// gives and hands the place chosen to its window.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "models/server/sidebar_rail.h"

class QLabel;
class QListWidget;
class QStackedWidget;
class QTreeWidget;
class QVBoxLayout;

namespace tessaly::app {

// A rail button: the section's icon, its count's badge and a warning dot.
class RailButton : public QToolButton {
 public:
  RailButton(SidebarSection section, QWidget* parent);
  SidebarSection section() const { return section_; }
  void showEntry(const RailEntry& entry);
  QLabel* badge() const { return badge_; }
  QWidget* dot() const { return dot_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  SidebarSection section_;
  QLabel* badge_;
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
  void setSections(std::vector<SidebarSectionPlaces> sections, const Bytes& folder);
  // Whether the rail shows in place of the list.
  bool railShown() const;
  SidebarRailView* rail() const { return rail_; }
  QTreeWidget* places() const { return places_; }
  RailPlacesPopup* popup() const { return popup_; }
  std::function<void(const Bytes& path)> choose = [](const Bytes&) {};
  // Told when the rail comes or goes.
  std::function<void(bool rail)> railChanged = [](bool) {};

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void decideFace();
  void fillPlaces();
  void openSection(SidebarSection section, RailButton* button);

  std::vector<SidebarSectionPlaces> sections_;
  Bytes folder_;
  QStackedWidget* faces_;
  QTreeWidget* places_;
  SidebarRailView* rail_;
  QPointer<RailPlacesPopup> popup_;
  std::optional<bool> rail_shown_;
};

}  // namespace tessaly::app
