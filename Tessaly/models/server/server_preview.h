// The preview of a server window's selected files: one item per selected
// row, each filled with the local copy the core downloads for it, shown in
// one preview window that every server window shares. The window the
// preview was toggled from feeds it; the window's outline takes the Up and
// Down keys when there is nothing to move between. Plain C++ over two seams:
// the window (its rows, its operations, its outline) and the shared preview
// window (its panel). Main thread only.
#pragma once

#include <QUrl>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/records.h"
#include "models/bridge/listing_records.h"

namespace tessaly::app {

class PreviewPanel;
class ServerOperating;
class ServerPreview;

// A selected row as the preview takes it.
struct PreviewRow {
  Bytes path;
  std::string title;  // the row's display name
  FolderRowKind kind = FolderRowKind::file;
};

// What the preview window shows of one row: the local copy once it has
// arrived, and the title.
class PreviewItem {
 public:
  PreviewItem(std::optional<QUrl> url, std::string title, bool folder = false)
      : url_(std::move(url)), title_(std::move(title)), folder_(folder) {}
  const std::optional<QUrl>& previewItemURL() const { return url_; }
  const std::string& previewItemTitle() const { return title_; }
  // A folder or a link to one: never downloaded, shown as a folder.
  bool previewItemIsFolder() const { return folder_; }

 private:
  friend class ServerPreview;
  std::optional<QUrl> url_;
  std::string title_;
  bool folder_ = false;
};

// Files, links to files and broken links are downloaded; folders, links to
// folders and other kinds show their name only.
bool downloadsForPreview(FolderRowKind kind);

// How the preview window shows a local copy: an image, a text, or the
// desktop's icon of its type with its name.
enum class PreviewLook { image, text, other };
// A copy comes from the server: an image is decoded within this many MiB,
// and only the first MiB of a text is shown.
inline constexpr int PREVIEW_IMAGE_ALLOCATION_MIB = 128;
inline constexpr qint64 PREVIEW_TEXT_LIMIT = 1024 * 1024;
// By the type the desktop gives the file's name and first bytes.
PreviewLook previewLookOf(const QString& localFile);
// At most `limit` bytes from the start of the file, as UTF-8 (a character
// cut at the end is dropped); empty when it cannot be read.
QString previewText(const QString& localFile, qint64 limit = PREVIEW_TEXT_LIMIT);
// The desktop's icon name of the file's type, and its generic one.
std::pair<QString, QString> previewIconNames(const QString& localFile);

// The server window as its preview and the shared panel see it.
class PreviewWindowSide {
 public:
  virtual ~PreviewWindowSide() = default;
  // The selected rows, in order; the window's operations, none without a
  // live session.
  virtual std::vector<PreviewRow> previewRows() const = 0;
  virtual std::shared_ptr<ServerOperating> previewOperations() const = 0;
  virtual ServerPreview& preview() = 0;
  // The window comes to the front and takes the keyboard.
  virtual void makeKey() = 0;
  // The outline's own handling of an Up or Down key.
  virtual void outlineKeyDown(int key) = 0;
  // The window the panel stands by (the window's frame).
  virtual const QObject* previewHost() const = 0;

  // The panel's handshake: a server window always takes it; beginning makes
  // the window's preview the panel's source, filled from its selection; the
  // end stops the downloads and lets go of the panel.
  bool acceptsPreviewControl() const { return true; }
  void beginPreviewControl(PreviewPanel& panel);
  void endPreviewControl(PreviewPanel& panel);
};

class ServerPreview {
 public:
  // Downloads run at most this many at a time, the rest in selection order.
  static constexpr std::size_t MOST_DOWNLOADS = 8;
  // The shared panel, made on demand when `make`; null when none is there.
  using PanelAccess = std::function<PreviewPanel*(bool make)>;

  explicit ServerPreview(PanelAccess panel);
  ~ServerPreview();
  ServerPreview(const ServerPreview&) = delete;
  ServerPreview& operator=(const ServerPreview&) = delete;

  // Shows the panel for `window`, or hides it when it is shown, whoever
  // shows it.
  void togglePanel(const std::shared_ptr<PreviewWindowSide>& window);
  // After a selection change: the panel, when it is shown and fed by this
  // preview, shows the window's new selection. No panel is made.
  void refreshIfShown(const std::shared_ptr<PreviewWindowSide>& window);
  // The items again from the window's selection; the downloads of the old
  // items stop.
  void rebuildItems();
  // Every download stops; a result that comes later fills nothing.
  void stopDownloads();
  // Its window closed: the downloads stop, and the panel, when this preview
  // feeds it, hides.
  void windowClosed();

  std::size_t itemCount() const { return items_.size(); }
  // None outside the items.
  const PreviewItem* item(std::size_t index) const;
  std::shared_ptr<PreviewWindowSide> controller() const { return controller_.lock(); }
  void setController(const std::shared_ptr<PreviewWindowSide>& window) { controller_ = window; }
  // The downloads asked of the core and not yet answered.
  std::size_t downloadsRunning() const;

  // A key pressed in the panel; true when the preview took it. Up and Down
  // go to the window's outline when there is at most one item.
  bool handleKey(int key);

 private:
  struct Batch;
  void startDownloads();

  PanelAccess panel_;
  std::vector<PreviewItem> items_;
  std::weak_ptr<PreviewWindowSide> controller_;
  std::shared_ptr<Batch> batch_;
};

// The shared preview window as the previews drive it: whether it shows,
// whose preview feeds it, which window controls it, the item it shows and
// its keys. The widget draws it.
class PreviewPanel {
 public:
  virtual ~PreviewPanel() = default;

  bool isShown() const { return visible_; }
  ServerPreview* dataSource() const { return source_; }
  void setDataSource(ServerPreview* source);
  std::shared_ptr<PreviewWindowSide> currentController() const { return controller_.lock(); }
  // The window that accepts it takes control; the one before lets go.
  void updateController(const std::shared_ptr<PreviewWindowSide>& candidate);
  void makeKeyAndOrderFront();
  // Hidden; its controller lets go, and its window takes the keyboard back
  // when the panel had it.
  void orderOut();
  // The source's items again, from the first.
  void reloadData();
  // The item shown may have changed (its copy arrived).
  void refreshCurrentPreviewItem() { present(); }

  std::size_t currentIndex() const { return current_; }
  // The item shown, none without one.
  const PreviewItem* currentItem() const;
  // A key pressed in the panel: the source first, then the panel moves
  // between its items (arrows) or closes (Space, Escape). True when taken.
  bool keyDown(int key);

 protected:
  // The widget's side: shown by the window `host` or hidden, giving the
  // keyboard back to `host`, and drawing the item shown.
  virtual void showPanel(const QObject* host) = 0;
  virtual void hidePanel(const QObject* host) = 0;
  virtual void present() = 0;

 private:
  bool visible_ = false;
  ServerPreview* source_ = nullptr;
  std::weak_ptr<PreviewWindowSide> controller_;
  std::size_t current_ = 0;
};

}  // namespace tessaly::app
