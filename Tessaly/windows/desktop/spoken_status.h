// What the windows ask a screen reader to read out. Qt 6.4 carries no
// request to speak a text to the desktop's accessibility bus: what reaches
// it are the changes of accessible objects. So each window holds one
// status object of the notification role, drawn nowhere, and a text to be
// read out becomes its name and shows it again: the bus tells its name
// changed and it became showing, as a desktop notification does when it
// appears. Main thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "models/server/window_news.h"

namespace tessaly::app {

class SpokenStatus : public QWidget {
 public:
  explicit SpokenStatus(QWidget* window);
  // The text read out; it stays the object's name until the next.
  void say(const QString& text);
  // The status object of `window`, made on first use.
  static SpokenStatus* of(QWidget* window);
};

// The application's announcer: a text said by an object is read out from
// the status object of that object's window.
std::shared_ptr<Announcer> spokenAnnouncer();

}  // namespace tessaly::app
