#include "windows/common/menu_mnemonics.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <string>
#include <vector>

#include "models/common/mnemonics.h"

namespace tessaly::app {
namespace {

constexpr const char* KEPT_PROPERTY = "keepsMnemonics";

// Whatever filled the menu as it was about to show has done so by the
// time it shows.
class MnemonicKeeper : public QObject {
 public:
  explicit MnemonicKeeper(QMenu* menu) : QObject(menu) { menu->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) giveMnemonics(static_cast<QMenu*>(watched));
    return false;
  }
};

}  // namespace

void keepMnemonics(QMenu* menu) {
  if (!menu || menu->property(KEPT_PROPERTY).toBool()) return;
  menu->setProperty(KEPT_PROPERTY, true);
  new MnemonicKeeper(menu);
}

void giveMnemonics(QMenu* menu) {
  std::vector<QAction*> items;
  std::vector<std::string> texts;
  for (QAction* item : menu->actions()) {
    if (item->isSeparator() || !item->isVisible() || item->text().isEmpty()) continue;
    items.push_back(item);
    texts.push_back(item->text().toStdString());
  }
  std::vector<std::string> marked = texts;
  giveMnemonics(marked);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (marked[i] != texts[i]) items[i]->setText(QString::fromStdString(marked[i]));
  }
}

}  // namespace tessaly::app
