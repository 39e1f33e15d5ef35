// A server window's transfers: the panel's actions on the session's queue,
// the toolbar's button kept up to date with the panel's progress and
// failures, and the panel shown under the button (Ctrl+J opens and closes
// it). It holds nothing of the session: the window hands it its queue while
// it has one.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "models/bridge/live_transfers.h"
#include "models/transfers/transfers_panel_model.h"
#include "windows/transfers/transfers_button.h"

class QWidget;

namespace tessaly::app {

class TransfersPopup;

class WindowTransfers {
 public:
  struct Hooks {
    // The session's queue; none while the window has no session.
    std::function<TransfersQueueing*()> queue;
    // Shows the server item at `path` in the window's folder view.
    std::function<void(const Bytes& path)> showOnServer;
    // Stops the window's running operation of that number.
    std::function<void(std::uint64_t operation)> stopOperation;
  };

  // `window` holds the button and the panel; the model outlives this.
  WindowTransfers(TransfersPanelModel& model, QWidget* window, Hooks hooks);
  ~WindowTransfers();

  // The button, which the window's toolbar shows.
  TransfersButton* button() const { return button_; }
  // The panel when it is open, else none.
  TransfersPopup* popup() const;
  // Opens the panel under the button, holding the keys, or closes it when
  // it holds them; a panel shown by itself takes them.
  void toggle();
  // Shows the panel, unless it is open, without taking the keys from where
  // the user has them: a transfer queued shows itself this way.
  void showWithoutKeys();

 private:
  void show(bool takesKeys);
  void installActions();
  void updateButton();

  TransfersPanelModel& model_;
  QPointer<QWidget> window_;
  Hooks hooks_;
  QPointer<TransfersButton> button_;
  QPointer<TransfersPopup> popup_;
  std::vector<std::pair<Observers*, Observers::Token>> watching_;
  // Whether this object still stands, for the closures the model keeps.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Shows a local file selected in the desktop's file manager (the
// freedesktop FileManager1 call), else opens the folder that holds it.
void revealLocalFile(const std::string& path);

}  // namespace tessaly::app
