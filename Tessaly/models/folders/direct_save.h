// The folder a file manager names when it takes rows dragged out by the X
// direct save protocol: it writes a "file:" URL of the file it wants into a
// property of the drag's source window, which is outside input. QtCore only.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

namespace tessaly::app {

// The local folder of the file the receiver's URL names (white space around
// it aside), written clean: "." and ".." resolved, no slash at its end. None
// unless the URL is a "file:" URL of this computer (no host, "localhost" or
// `hostName`, in any case) whose path is absolute and holds no NUL. Whether
// the folder stands is not asked.
std::optional<std::string> directSaveFolderOf(const QByteArray& url, const QString& hostName);

}  // namespace tessaly::app
