// What rows dragged out of a server window carry: beside the server items
// that the program's own windows read, the offer of the rows as files to
// another application on this desktop, redeemed only when it asks. A file
// manager that speaks the X direct save protocol ("XdndDirectSave0") names
// a folder and the rows are downloaded into it; any other receiver asks for
// "text/uri-list" and gets the rows fetched into a private folder of this
// user's cache, which is removed a little after the receiver says the drop
// is over, or with the drag (or, after a crash, when the program or its
// next drag starts). Nothing is fetched before a receiver asks.
// Main thread only.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QMimeData>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/folders/drag_fetches.h"
#include "models/folders/file_promises.h"

namespace tessaly::app {

inline constexpr const char* DIRECT_SAVE_TYPE = "XdndDirectSave0";
inline constexpr const char* URI_LIST_TYPE = "text/uri-list";

// The protocol's answers to a direct save: the files were written, writing
// them failed and the user was told (in the transfers panel), or nothing
// was tried and the receiver may fall back on another way.
enum class DirectSaveAnswer : char { written = 'S', failed = 'E', refused = 'F' };

// The local folder a direct save names: the folder of the "file:" URL the
// receiver set, on this computer, when it is a folder that stands. None for
// any other value (another host, another scheme, no such folder).
std::optional<std::string> directSaveFolder(const QByteArray& url);

class DragOutData : public QMimeData {
 public:
  // Queues the download of `path` into the local `folder`; false when
  // nothing was queued (`done` was then called).
  using Redeem = std::function<bool(const Bytes& path, const std::string& folder, FilePromiseWriter::Completion done)>;

  DragOutData(std::vector<Bytes> paths, Redeem redeem);
  ~DragOutData() override;

  // Once the drag has started: its source window gets the name the files
  // are offered under, as the protocol wants it before the drop.
  void announceName() const;
  // The rows written into `folder` and the answer a direct save gives.
  DirectSaveAnswer saveInto(const std::string& folder) const;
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
  QByteArray fetchedUrls() const;
  void watchForDropEnd() const;

  const std::vector<Bytes> paths_;
  const Redeem redeem_;
  // What a receiver was answered, so that asking again writes nothing twice.
  mutable std::optional<QByteArray> saved_;
  mutable std::optional<QByteArray> urls_;
  mutable std::optional<DragFetchFolder> fetched_;
  // Waits for the receiver's word that the drop is over, while the fetched
  // folder stands.
  class DropEndWatch;
  mutable std::unique_ptr<DropEndWatch> endWatch_;
};

}  // namespace tessaly::app
