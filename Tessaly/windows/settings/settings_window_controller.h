// The application's one settings window: its pages General, Transfers,
// Editing and Servers over one SettingsModel, chosen by exclusive toolbar
// buttons, the window titled by the page shown and fitted to it with its
// top-left corner kept. The switcher is one stop of the Tab chain, the
// chosen page's button, moved by the arrow keys; Ctrl+Tab and
// Ctrl+PageDown go to the next page from anywhere in the window,
// Ctrl+Shift+Tab and Ctrl+PageUp to the one before. It cannot be resized; its place is kept under
// "settings". Closing it only hides it: the next showing reads the
// settings again.
#pragma once

#include <QMainWindow>
#include <array>
#include <memory>
#include <optional>

#include "models/desktop/app_updater.h"
#include "models/settings/settings_model.h"

class QAction;

namespace tessaly::app {

class ScrollingBody;
class SettingsPage;

enum class SettingsTab { general, transfers, editing, servers };

inline constexpr SettingsTab ALL_SETTINGS_TABS[] = {SettingsTab::general, SettingsTab::transfers,
                                                    SettingsTab::editing, SettingsTab::servers};

// The tab's label, also the window's title while it is shown.
std::string tabLabel(SettingsTab tab);

class SettingsWindowController : public QMainWindow {
 public:
  // `updater`, when given, outlives the window; `desktop` what the model
  // reads of the computer (its relaunch set by the application).
  SettingsWindowController(std::shared_ptr<AppServices> services, SettingsDesktop desktop,
                           AppUpdater* updater = nullptr);
  ~SettingsWindowController() override;

  SettingsModel& model() { return *model_; }
  // With a tab, that page first; without, the one shown stays (General in
  // a new window). The settings are read again, the window fitted to the
  // page and brought to the front.
  void showSettings(std::optional<SettingsTab> tab = std::nullopt);
  SettingsTab selectedTab() const { return selected_; }
  void selectTab(SettingsTab tab);
  SettingsPage* page(SettingsTab tab) const { return pages_[std::size_t(tab)]; }
  QAction* tabAction(SettingsTab tab) const { return actions_[std::size_t(tab)]; }
  // The switcher's button of the page.
  QWidget* tabButton(SettingsTab tab) const { return buttons_[std::size_t(tab)]; }

 protected:
  // Escape that no field, list or open drop-down took closes the window.
  void keyPressEvent(QKeyEvent* event) override;
  // The arrow keys on the switcher choose the page beside.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The page `step` places after the one shown (before it, when negative),
  // round from the last to the first with `round`; the keys follow to the
  // switcher when they were on it, else to the new page's first control.
  void stepTab(int step, bool round);
  // The window as big as the page shown, its top-left corner where it was.
  void fitWindowToSelectedTab();

  std::shared_ptr<SettingsModel> model_;
  std::shared_ptr<SettingsWindowHost> host_;
  std::array<SettingsPage*, 4> pages_{};
  std::array<QAction*, 4> actions_{};
  std::array<QWidget*, 4> buttons_{};
  QWidget* stack_ = nullptr;
  // The page shown scrolls on a screen too small for it.
  ScrollingBody* scroll_ = nullptr;
  SettingsTab selected_ = SettingsTab::general;
  Observers::Token refit_ = 0;
};

}  // namespace tessaly::app
