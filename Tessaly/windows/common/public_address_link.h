// The line that shows, on demand, this computer's public address: a link to
// ask for it, a small indicator while it is looked up, then the address in a
// note, or a warning and the link again. Whoever shows it owns its state and
// what asking does.
#pragma once

#include <QWidget>
#include <functional>

#include "models/connections/public_address.h"

class QPushButton;

namespace tessaly::app {

class NoteLine;

class PublicAddressLink : public QWidget {
 public:
  // `centred`: the link stands in the middle of the line, else at its start.
  PublicAddressLink(std::function<void()> ask, bool centred, QWidget* parent = nullptr);

  // `offered`: a service is there to ask; without one there is no link, and
  // nothing to show until an address or its absence is known.
  void setState(const PublicAddressState& state, bool offered);

  NoteLine* note() const { return note_; }
  QPushButton* askButton() const { return ask_; }

 private:
  NoteLine* note_;
  QWidget* asking_;
  QPushButton* ask_;
};

}  // namespace tessaly::app
