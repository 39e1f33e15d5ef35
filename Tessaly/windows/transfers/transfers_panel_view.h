// The transfers panel of a window: its long operations, then every line of
// the connection's queue with its bar, status texts, folded report and
// buttons, and at the bottom the button that clears what ended. Thin
// widgets over the window's TransfersPanelModel: rows are kept by their id,
// so that a row's unfolded report stays while its line does.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <map>

#include "models/transfers/transfer_line_look.h"
#include "models/transfers/transfers_panel_model.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tessaly::app {

class ElidedLabel;

// A borderless button that shows only its symbol; its label is its tooltip
// and its accessible name.
QToolButton* lineButton(const std::string& symbol, const std::string& label, QWidget* parent);

class OperationLineView : public QWidget {
 public:
  OperationLineView(const TransfersPanelModel::Operation& operation, std::function<void()> stop,
                    QWidget* parent = nullptr);
  void show(const TransfersPanelModel::Operation& operation);

  ElidedLabel* title() const { return title_; }
  QToolButton* stopButton() const { return stop_; }

 private:
  ElidedLabel* title_;
  QLabel* doneText_;
  QWidget* failed_;
  QLabel* failedText_;
  QProgressBar* bar_;
  QToolButton* stop_;
};

class TransferLineView : public QWidget {
 public:
  TransferLineView(TransfersPanelModel& model, QWidget* parent = nullptr);
  void show(const TransferLine& line, const std::string& connection);

  ElidedLabel* head() const { return head_; }
  QLabel* badge() const { return badge_; }
  QProgressBar* bar() const { return bar_; }
  // The status texts shown, in order.
  QStringList statusTexts() const;
  QToolButton* reportToggle() const { return reportToggle_; }
  QWidget* report() const { return report_; }
  // The buttons at the row's end, in order.
  const std::vector<QToolButton*>& buttons() const { return buttons_; }

 private:
  void showReport(const std::optional<ReportLook>& look);

  TransfersPanelModel& model_;
  TransferLine line_;
  QLabel* icon_;
  ElidedLabel* head_;
  QLabel* badge_;
  QProgressBar* bar_;
  QVBoxLayout* statusBox_;
  std::vector<QLabel*> status_;
  QToolButton* reportToggle_;
  QWidget* report_;
  QVBoxLayout* reportBox_;
  std::optional<ReportLook> reportShown_;
  QWidget* buttonBox_;
  std::vector<QToolButton*> buttons_;
  std::vector<LineButtonLook> buttonLooks_;
};

class TransfersPanelView : public QWidget {
 public:
  static constexpr int WIDTH = 440;
  static constexpr int HEIGHT = 380;

  explicit TransfersPanelView(TransfersPanelModel& model, QWidget* parent = nullptr);
  ~TransfersPanelView() override;

  QLabel* noneLabel() const { return none_; }
  QPushButton* clearButton() const { return clear_; }
  // The rows in the order shown: operations first, then lines.
  std::vector<OperationLineView*> operationRows() const;
  std::vector<TransferLineView*> lineRows() const;
  TransferLineView* lineRow(std::uint64_t id) const;
  // Scrolls the list to its end, where the newest lines of the queue are.
  void scrollToNewest();

 private:
  void refresh();

  TransfersPanelModel& model_;
  QStackedWidget* stack_;
  QLabel* none_;
  QScrollArea* scroll_;
  QVBoxLayout* rows_;
  QPushButton* clear_;
  std::map<std::uint64_t, OperationLineView*> operations_;
  std::map<std::uint64_t, TransferLineView*> lines_;
  std::vector<std::pair<Observers*, Observers::Token>> watching_;
};

// The panel under the window's transfers button. Opened by the user it is
// a popup that holds the keyboard: it closes when the user clicks
// elsewhere, presses Escape, or Ctrl+J again. Shown by itself (a transfer
// queued) it takes no keys, which stay where the user had them: it closes
// at a click elsewhere, or when its window moves or goes to the back.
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
