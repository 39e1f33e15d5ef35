// Programs the app starts apart from itself (editors, the desktop's opener,
// a new run of the app): each in a session of its own, with the app's
// standard streams and none of its other descriptors, so that a program
// that outlives a window or the app holds none of its connections open.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace tessaly::app {

// Starts `program` (a path, or a name looked up in PATH) with `arguments`
// in `folder` (the app's own when empty); true once it runs. The app reaps
// it when it ends and never waits for it.
bool launchDetached(const QString& program, const QStringList& arguments,
                    const QString& folder = {});

// The desktop's opener (xdg-open, which hands over to the portal in a
// sandbox) on a file, a folder or a web address.
bool openOnDesktop(const QUrl& url);

}  // namespace tessaly::app
