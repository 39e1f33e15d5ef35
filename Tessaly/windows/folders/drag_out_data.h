// What rows dragged out of a server window carry: beside the server items
// that the program's own windows read, the offer of the rows as files to
// another application on this desktop, redeemed only when it asks. A file
// manager that speaks the X direct save protocol ("XdndDirectSave0") names
// a folder: it is answered once the rows are queued for that folder, and
// they arrive there through the window's transfers like any download; an
// answer before it named one ("F") binds nothing. Any other receiver asks
// for "text/uri-list" and is answered once the rows are fetched into a
// private folder of this user's cache (outgoing_drags.h says for how long
// and for whom). The toolkit answers a request for the drag's data at
// once, so requests for the list are taken from it as they arrive and
// answered here, whenever the fetch ends; the toolkit still says which
// drag a request is for, as it would. What a fetch writes and whoever
// waits for it live apart from this object, which goes with the drag
// whenever the toolkit or the window deletes it. Main thread only.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QMimeData>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/folders/file_promises.h"
#include "models/folders/outgoing_drags.h"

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
  // Its `answer` is this object's own: the others are the window's.
  using Hooks = OutgoingDrag::Hooks;

  DragOutData(std::vector<Bytes> paths, Hooks hooks);
  ~DragOutData() override;

  // The toolkit's drag of this data begins, and ends: dropped on another
  // application, or not.
  void dragStarted();
  void dragEnded(bool droppedOutside);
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

  const std::vector<Bytes> paths_;
  const Hooks hooks_;
  // Once the rows were queued for a receiver's folder, so that asking
  // again queues nothing twice.
  mutable bool saved_ = false;
  const std::shared_ptr<OutgoingDrag> out_;
};

}  // namespace tessaly::app
