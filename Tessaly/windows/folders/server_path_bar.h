// The strip under a server window's folder outline: the way to what the
// window shows as a row of flat segments (each a folder, the last maybe the
// selected item), a small spinner while the window waits, and the item
// count, which is never cut: when room runs short the segments give way,
// the upper ones first keeping only their icons. It knows nothing of
// sessions: the window gives it the segments, the count and the spinner's
// state, and hears a click on a segment through `onChoose`, its menu's
// Copy Path through `onCopyPath` and a drag over a segment through
// `onDrop`. Main thread only.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "models/folders/drop_decision.h"

class QHBoxLayout;
class QLabel;
class QMimeData;
class QToolButton;

namespace tessaly::app {

// A small ring of strokes that turns while something is under way; hidden
// while it stands still.
class PathBarSpinner : public QWidget {
 public:
  static constexpr int SIZE = 16;
  explicit PathBarSpinner(QWidget* parent = nullptr);
  void start();
  void stop();
  bool isSpinning() const { return timer_.isActive(); }
  QSize sizeHint() const override { return {SIZE, SIZE}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int step_ = 0;
};

class ServerPathBar : public QWidget {
 public:
  static constexpr int HEIGHT = 24;
  static constexpr int ICON = 16;

  struct Segment {
    std::string title;
    QIcon image;  // none drawn when null
    Bytes path;
  };

  explicit ServerPathBar(QWidget* parent = nullptr);

  // Shows exactly these segments, in order.
  void setPath(std::vector<Segment> segments);
  const std::vector<Segment>& segments() const { return segments_; }
  void setCount(const std::string& text);
  QLabel* count() const { return count_; }
  PathBarSpinner* spinner() const { return spinner_; }

  // A segment was clicked: its path.
  std::function<void(const Bytes& path)> onChoose;
  // The Copy Path item of a segment's menu was chosen: the segment's path.
  std::function<void(const Bytes& path)> onCopyPath;
  // A drag is over a segment (`perform` false) or dropped on it (true):
  // what the drop does there, carried out when performing; `copyHeld`
  // while the user holds the copy key.
  std::function<DropAction(const QMimeData& data, bool copyHeld, const Bytes& path, bool perform)> onDrop;

  // The menu of the segment under a point of the bar, shown by a right
  // click: Copy Path, for that segment's own path; none between segments.
  QMenu* menuAt(QPoint point);
  QMenu* shownMenu() const { return shownMenu_; }

  // The segments' buttons, in the segments' order: where their menus and
  // drops hang.
  const std::vector<QToolButton*>& segmentButtons() const { return buttons_; }
  // The segment under a point of the bar; none between segments.
  std::optional<std::size_t> segmentAt(QPoint point) const;

  // An icon as a segment shows it: one wider than high, or higher than
  // wide, drawn into a square of ICON points, scaled to fit and centred
  // (a template, drawn as a mask, stays one); a square one, or one with no
  // size, as it is.
  static QIcon segmentImage(const QIcon& image);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void choose(std::size_t index);
  // A drag over the bar: taken only over a segment, for what it allows.
  bool dragOver(QDropEvent& event, bool perform);
  // The segment a drop would go into shows pressed while the drag hovers.
  void markDropSegment(std::optional<std::size_t> index);
  // The segments in the room the strip has: upper segments keep their icon
  // alone as long as that is needed, then the last one's title is cut.
  void fitSegments();

  std::vector<Segment> segments_;
  QWidget* strip_ = nullptr;
  QHBoxLayout* stripLayout_ = nullptr;
  std::vector<QToolButton*> buttons_;
  std::vector<QWidget*> chevrons_;
  PathBarSpinner* spinner_ = nullptr;
  QLabel* count_ = nullptr;
  QPointer<QMenu> shownMenu_;
};

}  // namespace tessaly::app
