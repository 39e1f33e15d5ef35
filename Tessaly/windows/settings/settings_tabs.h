// The four pages of the settings window over its one SettingsModel:
// General, Transfers, Editing and Servers. Each page is 640 wide within a
// margin of 20, as high as its content, with the problem of the last failed
// save under it while there is one. A control hands its change to the model
// at once and then shows what the model holds, so a choice that opens a
// chooser stays on the stored one until something is chosen.
#pragma once

#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "models/desktop/app_updater.h"
#include "models/settings/settings_model.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

namespace tessaly::app {

class NoteLine;

// Labels on the left, right-aligned, and their controls on the right in a
// column as wide as the page leaves; a row may come and go.
class SettingsForm {
 public:
  explicit SettingsForm(QGridLayout* grid) : grid_(grid) {}
  // Without a label, the row's control stands alone in its column.
  void addRow(QLabel* label, QWidget* field);
  void setRowVisible(QWidget* field, bool visible);

 private:
  QGridLayout* grid_;
  std::vector<std::pair<QWidget*, QLabel*>> rows_;
};

class SettingsPage : public QWidget {
 public:
  static constexpr int WIDTH = 640;
  static constexpr int MARGIN = 20;
  static constexpr int SPACING = 12;

  ~SettingsPage() override;
  // The fixed width and the height the content needs at it.
  QSize fittingSize() const;

 protected:
  SettingsPage(std::shared_ptr<SettingsModel> model, QWidget* parent);
  // Shows the model's values; run at every change of the model.
  virtual void refresh() = 0;
  // The page's form of labels and controls, added to its content.
  SettingsForm& addForm();
  QVBoxLayout* content() const { return content_; }
  void refreshPage();

  std::shared_ptr<SettingsModel> model_;

 private:
  QVBoxLayout* content_;
  std::unique_ptr<SettingsForm> form_;
  NoteLine* problem_;
  Observers::Token observer_;
};

class GeneralSettingsTab : public SettingsPage {
 public:
  // Without an updater, or while its checker does not run, the updates
  // switch is left out.
  GeneralSettingsTab(std::shared_ptr<SettingsModel> model, AppUpdater* updater, QWidget* parent = nullptr);
  ~GeneralSettingsTab() override;

 protected:
  void refresh() override;

 private:
  AppUpdater* updater_;
  Observers::Token updaterObserver_ = 0;
  SettingsForm* form_;
  QComboBox* language_;
  QWidget* relaunchRow_;
  QWidget* updatesRow_;
  QCheckBox* updates_;
  QCheckBox* usage_;
};

class TransferSettingsTab : public SettingsPage {
 public:
  explicit TransferSettingsTab(std::shared_ptr<SettingsModel> model, QWidget* parent = nullptr);

 protected:
  void refresh() override;

 private:
  QComboBox* downloads_;
  std::vector<QWidget*> conflictChoices_;
  QCheckBox *notify_, *serverTrash_, *confirmTrash_, *checkSite_;
};

class EditingSettingsTab : public SettingsPage {
 public:
  explicit EditingSettingsTab(std::shared_ptr<SettingsModel> model, QWidget* parent = nullptr);

 protected:
  void refresh() override;

 private:
  void fillExtensionLines(const std::vector<std::pair<std::string, std::string>>& lines);

  SettingsForm* form_;
  QComboBox* editor_;
  QWidget* extensionRow_;
  QVBoxLayout* extensionLines_;
  std::vector<std::pair<std::string, std::string>> shownLines_;
  QCheckBox* notify_;
};

class KnownServersSettingsTab : public SettingsPage {
 public:
  static constexpr int TABLE_HEIGHT = 220;

  explicit KnownServersSettingsTab(std::shared_ptr<SettingsModel> model, QWidget* parent = nullptr);

 protected:
  void refresh() override;

 private:
  void fillKeys();

  QTreeWidget* keys_;
  QLabel* none_;
  QPushButton* forget_;
  std::int64_t shownRevision_ = -1;
};

}  // namespace tessaly::app
