// The transfers panel of a window: its long operations, then every line of
// the connection's queue with its bar, status texts, folded report and
// buttons, and at the bottom the button that clears what ended. A list of
// painted lines over the window's TransfersPanelModel, by way of its list
// model: a queue of any length costs what changed and what is on screen.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "models/transfers/transfers_list_model.h"
#include "models/transfers/transfers_panel_model.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tessaly::app {

class TransferLinesView;

class TransfersPanelView : public QWidget {
 public:
  static constexpr int WIDTH = 440;
  static constexpr int HEIGHT = 380;

  explicit TransfersPanelView(TransfersPanelModel& model, QWidget* parent = nullptr);
  ~TransfersPanelView() override;

  QLabel* noneLabel() const { return none_; }
  QPushButton* clearButton() const { return clear_; }
  // The list: operations first, then the queue's lines.
  TransferLinesView* lines() const { return lines_; }
  TransfersListModel& listModel() const { return *list_; }
  // Scrolls the list to its end, where the newest lines of the queue are.
  void scrollToNewest();
  // The keys go into the panel: to its list, else to its button.
  void takeKeys();

 private:
  void refresh();

  TransfersPanelModel& model_;
  std::unique_ptr<TransfersListModel> list_;
  QStackedWidget* stack_;
  QLabel* none_;
  TransferLinesView* lines_;
  QPushButton* clear_;
  std::vector<std::pair<Observers*, Observers::Token>> watching_;
};

// The panel under the window's transfers button. Opened by the user it is
// a popup that holds the keyboard: it closes when the user clicks
// elsewhere, presses Escape, or Ctrl+J again. Shown by itself (a transfer
// queued) it takes no keys, which stay where the user had them: it closes
// at a click elsewhere, at Escape in its window, when its window moves or
// goes to the back, or when another window comes to the front.
class TransfersPopup : public QFrame {
 public:
  TransfersPopup(TransfersPanelModel& model, QWidget* parent);
  // Opens it under `anchor`, kept on the anchor's screen, holding the keys
  // or not.
  void showUnder(QWidget* anchor, bool takesKeys = true);
  bool takesKeys() const { return takesKeys_; }
  TransfersPanelView* panel() const { return panel_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // While it shows without the keys: the clicks elsewhere and its window.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool onAnchor(const QPointF& global) const;

  TransfersPanelView* panel_;
  // What it opened under: a click there only closes it.
  QPointer<QWidget> anchor_;
  QPointer<QWidget> window_;
  bool takesKeys_ = true;
  bool watching_ = false;
};

}  // namespace tessaly::app
