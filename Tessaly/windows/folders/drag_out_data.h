// What rows dragged out of a server window carry: beside the server items
// that the program's own windows read, the offer of the rows as files to
// another application on this desktop, redeemed only when it asks. A file
// manager that speaks the X direct save protocol ("XdndDirectSave0") names
// a folder: it is answered once the rows are queued for that folder, and
// they arrive there through the window's transfers like any download. Any
// other receiver asks for "text/uri-list" and waits for the rows fetched
// into a private folder of this user's cache, which stays until the
// program ends (or, after a crash, until the program or its next drag
// starts). A receiver that stops waiting first has its fetch stopped.
// Nothing is fetched before a receiver asks. What a fetch writes lives
// apart from this object, which goes with the drag whenever the toolkit
// or the window deletes it. Main thread only.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QMimeData>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/folders/drag_fetches.h"
#include "models/folders/file_promises.h"

namespace tessaly::app {

inline constexpr const char* DIRECT_SAVE_TYPE = "XdndDirectSave0";
inline constexpr const char* URI_LIST_TYPE = "text/uri-list";

// The protocol's answers to a direct save: the files are on their way (the
// transfers panel shows how they fare), or nothing was tried and the
// receiver may fall back on another way.
enum class DirectSaveAnswer : char { written = 'S', refused = 'F' };

// The local folder a direct save names: the folder of the "file:" URL the
// receiver set, on this computer (as directSaveFolderOf reads it, with this
// computer's name), when it is a folder that stands. None for any other
// value (another host, another scheme, no such folder).
std::optional<std::string> directSaveFolder(const QByteArray& url);

class DragOutData : public QMimeData {
 public:
  struct Hooks {
    // Queues the download of `path` into the local `folder`: the id of its
    // line, none when nothing was queued (`done` was then called).
    std::function<std::optional<std::uint64_t>(const Bytes& path, const std::string& folder,
                                               FilePromiseWriter::Completion done)>
        redeem;
    // The wait for these lines ended before they did; `why` says who ended
    // it.
    std::function<void(const std::vector<std::uint64_t>& lines, DropWaitEnd why)> abandon;
  };

  DragOutData(std::vector<Bytes> paths, Hooks hooks);
  ~DragOutData() override;

  // Once the drag has started: its source window gets the name the files
  // are offered under, as the protocol wants it before the drop.
  void announceName() const;
  // The private folder a "text/uri-list" request fetched into, while any.
  std::optional<std::string> fetchFolder() const;

  QStringList formats() const override;
  bool hasFormat(const QString& type) const override;

 protected:
  QVariant retrieveData(const QString& type, QMetaType preferred) const override;

 private:
  // The window the name was announced on, whose property goes with the drag.
  mutable std::uint32_t announcedOn_ = 0;
  QByteArray directSave() const;
  DirectSaveAnswer queueInto(const std::string& folder) const;
  QByteArray fetchedUrls() const;

  const std::vector<Bytes> paths_;
  const Hooks hooks_;
  // What a receiver was answered, so that asking again queues nothing twice.
  mutable std::optional<QByteArray> saved_;
  mutable std::optional<QByteArray> urls_;
  mutable std::optional<std::string> fetchFolder_;
};

}  // namespace tessaly::app
