#include "windows/common/window_frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "models/common/user_defaults.h"
#include "windows/common/screen_fit.h"

namespace tessaly::app {
namespace {

QString key(const QString& name) { return "frames/" + name; }

class FrameKeeper : public QObject {
 public:
  FrameKeeper(QWidget* window, QString name) : QObject(window), window_(window), name_(std::move(name)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && window_->isVisible()) {
      switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Close:
        case QEvent::Hide: save(); break;
        default: break;
      }
    }
    return false;
  }

 private:
  void save() { userDefaults()->setValue(key(name_), window_->saveGeometry()); }

  QWidget* window_;
  QString name_;
};

}  // namespace

void keepFrame(QWidget* window, const QString& name) {
  const QByteArray saved = userDefaults()->value(key(name)).toByteArray();
  if (saved.isEmpty() || !window->restoreGeometry(saved)) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      QRect frame = window->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      window->move(frame.topLeft());
    }
  }
  // Saved on a larger screen, or larger than this one: inside it all the same.
  keepInsideScreen(window);
  keepInsideScreenWhenShown(window);
  window->installEventFilter(new FrameKeeper(window, name));
}

}  // namespace tessaly::app
