// The signed list of versions that the update checker reads, once its
// signature holds:
//   <versions><release version="1.4.0"/>...</versions>
// QtCore only.
#pragma once

#include <QByteArray>
#include <optional>
#include <string>

namespace tessaly::app {

// The highest version the list names; none for what is not such a list.
std::optional<std::string> newestVersion(const QByteArray& feed);
// Below 0, 0 or above 0 as `a` is older than, the same as or newer than `b`,
// by their dotted numbers (a missing number is 0).
int compareVersions(const std::string& a, const std::string& b);

}  // namespace tessaly::app
