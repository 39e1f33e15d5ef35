#include "windows/desktop/spoken_status.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace tessaly::app {
namespace {

const QString STATUS_NAME = QStringLiteral("spokenStatus");

class AccessibleSpokenStatus : public QAccessibleWidget {
 public:
  explicit AccessibleSpokenStatus(QWidget* status) : QAccessibleWidget(status, QAccessible::Notification) {}
};

QAccessibleInterface* spokenStatusFactory(const QString&, QObject* object) {
  if (auto* status = dynamic_cast<SpokenStatus*>(object)) return new AccessibleSpokenStatus(status);
  return nullptr;
}

class SpokenAnnouncer : public Announcer {
 public:
  // The desktop's bus has no priorities for such changes: every text is
  // read out as it comes.
  void announce(QObject* speaker, const std::string& text, AnnouncementPriority) override {
    auto* widget = qobject_cast<QWidget*>(speaker);
    if (!widget || text.empty()) return;
    SpokenStatus::of(widget->window())->say(QString::fromStdString(text));
  }
};

}  // namespace

SpokenStatus::SpokenStatus(QWidget* window) : QWidget(window) {
  static const bool installed = [] {
    QAccessible::installFactory(spokenStatusFactory);
    return true;
  }();
  (void)installed;
  setObjectName(STATUS_NAME);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(0, 0, 1, 1);
  hide();
}

void SpokenStatus::say(const QString& text) {
  // Hidden first, so that it shows again with the new text as its name
  // even when the text is the one said before.
  hide();
  setAccessibleName(text);
  show();
}

SpokenStatus* SpokenStatus::of(QWidget* window) {
  for (QObject* child : window->children()) {
    if (auto* status = dynamic_cast<SpokenStatus*>(child)) return status;
  }
  return new SpokenStatus(window);
}

std::shared_ptr<Announcer> spokenAnnouncer() {
  static const std::shared_ptr<Announcer> one = std::make_shared<SpokenAnnouncer>();
  return one;
}

}  // namespace tessaly::app
