// The list of the transfers panel: one painted line per row of the panel's
// list model, whatever the queue's length: its symbol, its head and the
// rsync badge, its bar, its status texts, its folded report and its
// buttons, drawn by a delegate that measures only the rows it is asked
// for. The buttons are hit where they are drawn; from the keyboard, the
// current line's first button is pressed by Return or Space, Right and Left
// unfold and fold its report, and its menu (the Menu key, Shift+F10 or a
// right click) holds every button and Copy. A screen reader reads each line
// by its head and status texts, with its texts, bar and buttons inside it.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "models/transfers/transfers_list_model.h"

namespace tessaly::app {

class LinesAccessibility;
class LineMeasure;

// One part of a line, where it is drawn in the list's viewport.
struct LinePart {
  enum class Kind { head, badge, bar, text, reportToggle, reportLine, button };
  Kind kind = Kind::head;
  int index = 0;  // among the line's parts of its kind
  QRect rect;
  QString text;  // all of it, though it may be drawn cut
  bool operator==(const LinePart&) const = default;
};

class TransferLinesView : public QTreeView {
 public:
  TransferLinesView(TransfersListModel& lines, QWidget* parent = nullptr);
  ~TransferLinesView() override;

  TransfersListModel& lines() const { return lines_; }
  LinesAccessibility& accessibility() const { return *accessibility_; }
  // Where the row is drawn in the viewport; none while it is scrolled out
  // of sight (its place is then not worked out).
  std::optional<QRect> shownRect(int row) const;
  // The parts of the row as laid out in the viewport now, in the order a
  // screen reader reads them; none for a row out of the model.
  std::vector<LinePart> parts(int row) const;
  // What a click on the row's button, or on its report's toggle, does.
  void press(int row, std::size_t button);
  void toggleReport(int row);
  // The row's height for a width of the viewport, as the list lays it out.
  int rowHeight(int row, int width) const;
  // The symbol drawn at `side` points in `colour`, drawn once.
  QPixmap symbolPicture(const QString& name, QColor colour, int side) const;
  // The pictures drawn so far, for the tests of what is drawn once.
  std::size_t picturesDrawn() const { return pictures_.size(); }
  QRect visualRect(const QModelIndex& index) const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void focusInEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class TransferLineDelegate;
  struct Hit {
    int row = -1;
    LinePart::Kind kind = LinePart::Kind::head;
    int index = 0;
    bool operator==(const Hit&) const = default;
  };
  // A press, held by what it was made on rather than by where: the line by
  // its id and the button by what it does, for snapshots that land before
  // the release move lines and change their buttons. `where` is the part's
  // place at the press.
  struct Pressed {
    bool operation = false;
    std::uint64_t id = 0;
    LinePart::Kind kind = LinePart::Kind::head;
    int index = 0;
    std::optional<PanelRowLook::Button> button;
    QRect where;
  };
  const LineMeasure& measure() const;
  // Whether the row may be within the viewport, found without placing it.
  bool mayShow(int row) const;
  std::optional<Hit> hitAt(const QPoint& at) const;
  // The row the press was made on, -1 once its line has left; the part
  // pressed as that row draws it now, none once it has gone (a Stop that
  // turned into Retry).
  int rowOf(const Pressed& pressed) const;
  std::optional<LinePart> pressedPart(const Pressed& pressed) const;
  bool isPressed(const Hit& hit) const;
  void setHovered(std::optional<Hit> hit);
  void openMenu(int row, const QPoint& global);
  void copyLine(int row) const;
  void animateBusyBars();

  TransfersListModel& lines_;
  std::optional<Hit> hovered_;
  std::optional<Pressed> pressed_;
  int laidOutWidth_ = -1;
  // Running operations' bars move while one shows.
  QTimer busy_;
  QElapsedTimer clock_;
  mutable std::map<std::tuple<QString, QRgb, int, qreal>, QPixmap> pictures_;
  mutable std::unique_ptr<LineMeasure> measure_;
  std::unique_ptr<LinesAccessibility> accessibility_;
};

}  // namespace tessaly::app
