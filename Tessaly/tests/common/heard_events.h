// What Qt hands the desktop's accessibility bus while a test listens: each
// event as the bridge would send it (its kind, the object's role and name,
// and whether that object is still there once the step is over). Listening
// takes the events from the bridge, so a test listens only around the
// steps it counts. Main thread only; one listener at a time.
#pragma once

#include <QAccessible>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

namespace tessaly::app::testing {

struct HeardEvent {
  QAccessible::Event type = QAccessible::InvalidEvent;
  QAccessible::Role role = QAccessible::NoRole;
  std::string name;
  QAccessible::Id id = 0;
  QPointer<QObject> object;
  bool hadObject = false;
  // The window that shows it.
  QPointer<QWidget> window;
  // For a change of states: which ones changed.
  QAccessible::State changed;

  // Whether what it speaks of is gone: its interface was let go, or the
  // object it belonged to.
  bool gone() const {
    if (hadObject && !object) return true;
    return id != 0 && QAccessible::accessibleInterface(id) == nullptr;
  }
};

class HeardEvents {
 public:
  HeardEvents() {
    heard().clear();
    before_ = QAccessible::installUpdateHandler(&HeardEvents::record);
  }
  ~HeardEvents() {
    if (QAccessible::isActive()) QAccessible::installUpdateHandler(before_);
  }
  HeardEvents(const HeardEvents&) = delete;
  HeardEvents& operator=(const HeardEvents&) = delete;

  const std::vector<HeardEvent>& events() const { return heard(); }
  void clear() { heard().clear(); }
  // The events of that kind.
  std::vector<HeardEvent> of(QAccessible::Event type) const {
    std::vector<HeardEvent> found;
    for (const HeardEvent& event : heard()) {
      if (event.type == type) found.push_back(event);
    }
    return found;
  }

 private:
  static std::vector<HeardEvent>& heard() {
    static std::vector<HeardEvent> events;
    return events;
  }
  static void record(QAccessibleEvent* event) {
    HeardEvent heardEvent;
    heardEvent.type = event->type();
    QAccessibleInterface* spoken = event->accessibleInterface();
    if (spoken && spoken->isValid()) {
      heardEvent.role = spoken->role();
      heardEvent.name = spoken->text(QAccessible::Name).toStdString();
      heardEvent.id = QAccessible::uniqueId(spoken);
      heardEvent.object = spoken->object();
      heardEvent.hadObject = spoken->object() != nullptr;
      // A row or a part has no object of its own: its list's window.
      for (QAccessibleInterface* up = spoken; up && !heardEvent.window; up = up->parent()) {
        if (auto* widget = qobject_cast<QWidget*>(up->object())) heardEvent.window = widget->window();
      }
    }
    if (event->type() == QAccessible::StateChanged) {
      heardEvent.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    }
    heard().push_back(std::move(heardEvent));
  }

  QAccessible::UpdateHandler before_ = nullptr;
};

}  // namespace tessaly::app::testing
