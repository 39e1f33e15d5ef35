// The URL a file manager writes for a direct save of rows dragged out, from
// any bytes, this computer being "desk-7". Beyond not crashing, a folder is
// read only from a "file:" URL of this computer (no host, "localhost" or its
// name), and it is an absolute path, written clean, without NUL; made into a
// URL of a file in it again, with or without the host, it reads back the
// same.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "models/folders/direct_save.h"

namespace {

using namespace tessaly::app;

const QString HOST = QStringLiteral("desk-7");

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "drag_out_url: %s\n", what);
    std::abort();
  }
}

bool clean(const std::string& folder) {
  if (folder == "/") return true;
  if (folder.empty() || folder.front() != '/' || folder.back() == '/') return false;
  for (std::size_t at = 1, end; at <= folder.size(); at = end + 1) {
    end = folder.find('/', at);
    if (end == std::string::npos) end = folder.size();
    const std::string step = folder.substr(at, end - at);
    if (step.empty() || step == "." || step == "..") return false;
  }
  return true;
}

// The URL of a file in the folder.
QByteArray urlIn(const std::string& folder, const QString& host) {
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(folder == "/" ? "/f" : folder + "/f"));
  url.setHost(host);
  return url.toEncoded();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray url(reinterpret_cast<const char*>(data), qsizetype(size));
  const std::optional<std::string> folder = directSaveFolderOf(url, HOST);
  if (!folder) return 0;

  require(url.trimmed().toLower().startsWith("file:"), "a folder from a URL that is no file URL");
  const QString host = QUrl(QString::fromUtf8(url.trimmed())).host();
  require(host.isEmpty() || host == QLatin1String("localhost") || host.compare(HOST, Qt::CaseInsensitive) == 0,
          "a folder on another computer");
  require(folder->find('\0') == std::string::npos, "a folder holding NUL");
  require(clean(*folder), "a folder not absolute and clean");
  for (const QString& again : {QString(), QStringLiteral("localhost"), HOST}) {
    require(directSaveFolderOf(urlIn(*folder, again), HOST) == folder, "a folder that does not read back");
  }
  require(!directSaveFolderOf(urlIn(*folder, QStringLiteral("elsewhere.example")), HOST),
          "the folder read on another computer");
  return 0;
}
