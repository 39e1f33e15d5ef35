/*
 * Draws the current item of the preview panel on one of four stacked pages: a name, a picture, a
 * text or an icon. present reads the item and picks the page, handing a local copy to showFile,
 * which decodes or reads it. file_ remembers the path last drawn, so presenting the same copy
 * again does no work, and the branches without a copy clear it so that a later one is drawn. One
 * window is shared and moves between hosts by being given a new parent.
 */
#include "windows/server/preview_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/accessible_roles.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {
namespace {

constexpr int ICON_SIZE = 128;
constexpr int MARGIN = 12;

QLabel* centredLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

PreviewPanel* sharedPreviewPanel(bool make) { return PreviewWindow::shared(make); }

PreviewWindow* PreviewWindow::shared(bool make) {
  // A host becomes the parent, and Qt deletes children with their parent. The QPointer then turns
  // null, and the next call with make builds a new window.
  static QPointer<PreviewWindow> window;
  if (!window && make) window = new PreviewWindow;
  return window;
}

PreviewWindow::PreviewWindow() : QWidget(nullptr, Qt::Tool) {
  setObjectName("previewWindow");
  // Closing just hides the window, so that the shared one can be shown again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(qs(texts::serverPreviewTitle()));
  // A window to a screen reader, called by the file it shows (its title).
  playsRole(this, QAccessible::Window);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pages_ = new QStackedWidget(this);
  name_ = centredLabel(pages_);
  QFont large = name_->font();
  // Names are drawn 1.4 times the normal size: 10 points become 14.
  large.setPointSizeF(large.pointSizeF() * 1.4);
  name_->setFont(large);
  name_->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
  picture_ = new QLabel(pages_);
  picture_->setAlignment(Qt::AlignCenter);
  // The label's own size hint follows its pixmap. Ignoring it, with the tiny minimum below, lets
  // the window shrink under a large picture instead of being held open by it.
  picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  picture_->setMinimumSize(1, 1);
  text_ = new QPlainTextEdit(pages_);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->setFrameShape(QFrame::NoFrame);
  auto* iconPage = new QWidget(pages_);
  auto* iconLayout = new QVBoxLayout(iconPage);
  icon_ = new QLabel(iconPage);
  icon_->setAlignment(Qt::AlignCenter);
  iconName_ = centredLabel(iconPage);
  iconName_->setFont(large);
  iconLayout->addStretch(1);
  iconLayout->addWidget(icon_);
  iconLayout->addWidget(iconName_);
  iconLayout->addStretch(1);
  // The pages must be added in the order of the Page enum, since page() casts the stack's index to
  // it and the icon page is chosen by that number.
  pages_->addWidget(name_);
  pages_->addWidget(picture_);
  pages_->addWidget(text_);
  pages_->addWidget(iconPage);
  position_ = centredLabel(this);
  position_->setContentsMargins(MARGIN, MARGIN / 2, MARGIN, MARGIN / 2);
  makeSecondary(position_);
  layout->addWidget(pages_, 1);
  layout->addWidget(position_);
  // Its keys are the window's own: none of its parts takes the focus.
  for (QWidget* part : findChildren<QWidget*>()) part->setFocusPolicy(Qt::NoFocus);
  setFocusPolicy(Qt::StrongFocus);
  resize(WIDTH, HEIGHT);
}

PreviewWindow::Page PreviewWindow::page() const { return Page(pages_->currentIndex()); }

QString PreviewWindow::shownName() const {
  return page() == Page::icon ? iconName_->text() : name_->text();
}

QString PreviewWindow::shownText() const { return text_->toPlainText(); }

// Beside the window that shows it, above it.
void PreviewWindow::showPanel(const QObject* host) {
  // A host that is not a widget gives null: the window is then shown where it is, with its parent
  // unchanged.
  auto* by = qobject_cast<QWidget*>(const_cast<QObject*>(host));
  if (by && parentWidget() != by) {
    // Changing the parent hides a widget in Qt, so show() below is needed even if it was visible.
    // A new host also asks for a new place; with the same host the window stays where the user
    // moved it.
    setParent(by, Qt::Tool);
    placed_ = false;
  }
  if (by && !placed_) {
    const QRect frame = by->frameGeometry();
    // Centred on the host: a frame of 1000 by 800 at the origin has its centre at 499, 399, so a
    // preview of 640 by 480 goes to 179, 159.
    move(frame.center() - QPoint(width() / 2, height() / 2));
    placed_ = true;
  }
  show();
  raise();
  activateWindow();
}

void PreviewWindow::hidePanel(const QObject* host) {
  // Read before hide(), since a hidden window is no longer the active one. The host is activated
  // just when the preview had the keyboard, so that hiding it takes no focus from another window.
  const bool hadKeyboard = isActiveWindow();
  hide();
  auto* by = qobject_cast<QWidget*>(const_cast<QObject*>(host));
  if (hadKeyboard && by) by->activateWindow();
}

void PreviewWindow::present() {
  const PreviewItem* item = currentItem();
  const std::size_t count = dataSource() ? dataSource()->itemCount() : 0;
  position_->setVisible(count > 1);
  // The index counts from 0 and the text from 1: index 0 of 3 items is given as 1 and 3.
  if (count > 1) position_->setText(qs(texts::serverPreviewPosition(std::int64_t(currentIndex() + 1), std::int64_t(count))));
  if (!item) {
    setWindowTitle(qs(texts::serverPreviewTitle()));
    file_.clear();
    image_ = {};
    name_->clear();
    pages_->setCurrentWidget(name_);
    return;
  }
  setWindowTitle(plainWindowTitle(item->previewItemTitle()));
  if (item->previewItemIsFolder()) {
    // Nothing of it comes down: the desktop's folder icon with its name.
    file_.clear();
    image_ = {};
    const QIcon icon = QIcon::fromTheme("folder", style()->standardIcon(QStyle::SP_DirIcon));
    icon_->setPixmap(icon.pixmap(ICON_SIZE, ICON_SIZE));
    iconName_->setText(qs(item->previewItemTitle()));
    pages_->setCurrentIndex(int(Page::icon));
    return;
  }
  // No copy has come yet. With file_ cleared, the present that finds its URL draws it.
  if (!item->previewItemURL()) {
    file_.clear();
    image_ = {};
    name_->setText(qs(item->previewItemTitle()));
    pages_->setCurrentWidget(name_);
    return;
  }
  const QString file = item->previewItemURL()->toLocalFile();
  if (file != file_) showFile(file, item->previewItemTitle());
}

// A copy from the server may be hostile or huge: the image is decoded
// within its allocation limit, and only the start of a text is read.
void PreviewWindow::showFile(const QString& file, const std::string& title) {
  // Noted before the decoding, so that a file that fails is not tried again at each present.
  file_ = file;
  image_ = {};
  // A picture is called by the file it shows.
  picture_->setAccessibleName(qs(title));
  const PreviewLook look = previewLookOf(file);
  if (look == PreviewLook::image) {
    QImageReader reader(file);
    // Past this limit the read gives a null image, and the file falls through to the icon page
    // below.
    reader.setAllocationLimit(PREVIEW_IMAGE_ALLOCATION_MIB);
    reader.setAutoTransform(true);
    image_ = reader.read();
    if (!image_.isNull()) {
      pages_->setCurrentWidget(picture_);
      return scaleImage();
    }
  }
  if (look == PreviewLook::text) {
    text_->setPlainText(previewText(file));
    pages_->setCurrentWidget(text_);
    return;
  }
  const auto [iconName, genericName] = previewIconNames(file);
  const QIcon plain = style()->standardIcon(QStyle::SP_FileIcon);
  // The type's own theme icon first, then its generic one, then the style's plain file icon.
  const QIcon icon = QIcon::fromTheme(iconName, QIcon::fromTheme(genericName, plain));
  icon_->setPixmap(icon.pixmap(ICON_SIZE, ICON_SIZE));
  iconName_->setText(qs(title));
  pages_->setCurrentIndex(int(Page::icon));
}

// Never larger than it is; smaller to fit the window, its shape kept.
void PreviewWindow::scaleImage() {
  if (image_.isNull()) return;
  // The smaller of the two in each direction. A picture of 1200 by 600 in a label of 600 by 400
  // gets that room and is drawn at 600 by 300; one of 300 by 200 is drawn as it is.
  const QSize room = picture_->size().boundedTo(image_.size());
  const QImage scaled = image_.size() == room ? image_ : image_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  picture_->setPixmap(QPixmap::fromImage(scaled));
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
  // Keypad keys carry a modifier of their own and count as plain; with Ctrl, Shift or Alt held the
  // key goes to QWidget.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (keyDown(event->key())) return event->accept();
  }
  QWidget::keyPressEvent(event);
}

// Closed from its title bar: hidden as by a toggle.
void PreviewWindow::closeEvent(QCloseEvent* event) {
  if (isShown()) orderOut();
  event->accept();
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Scaled again from the full image, not from the pixmap shown, so repeated resizing loses no
  // sharpness.
  if (page() == Page::image) scaleImage();
}

}  // namespace tessaly::app
