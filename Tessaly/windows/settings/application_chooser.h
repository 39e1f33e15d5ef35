// The sheet that chooses an application among the desktop's: every
// application shown in menus, by its name and icon; Choose (or a double
// click) answers with its desktop-file id.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/settings/desktop_entries.h"

class QIcon;
class QListWidget;
class QPushButton;

namespace tessaly::app {

// An application's icon by its entry's Icon: a name in the icon theme or a
// picture's path; a generic program's icon when neither gives one.
QIcon applicationIcon(const std::string& icon, const QWidget* widget);

class ApplicationChooser : public QDialog {
 public:
  ApplicationChooser(std::vector<EditorApp> apps, QWidget* parent);
  // The sheet on `parent`; `chosen` is told once, with none when cancelled.
  static ApplicationChooser* present(std::vector<EditorApp> apps, QWidget* parent,
                                     std::function<void(std::optional<std::string> id)> chosen);

  QListWidget* list() const { return list_; }

 private:
  QListWidget* list_;
  QPushButton* choose_;
};

}  // namespace tessaly::app
