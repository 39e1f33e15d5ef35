// What the clipboard holds, as the states of the paste commands read it:
// read once each time the clipboard changes and kept, so that no state
// asked (at a focus move, a key, a menu opening) waits on the program that
// holds the clipboard, which the toolkit's read waits on for seconds when
// it does not answer. A paste reads the clipboard itself. Main thread only.
#pragma once

#include <QObject>

#include "models/commands/server_clipboard.h"

namespace tessaly::app {

class ClipboardWatch : public QObject {
 public:
  // The application's one watch: made, and the clipboard read, at the
  // first call, which a window makes as it opens.
  static ClipboardWatch& instance();
  const ClipboardContent& content() const { return content_; }

 private:
  explicit ClipboardWatch(QObject* parent);
  void read();

  ClipboardContent content_;
};

}  // namespace tessaly::app
