// The one opening of the core per process: where its folder is, where
// downloads go, the wait of the main thread while it opens, the programs
// handed to it, and the words of the fatal alert when it cannot open.
#pragma once

#include <memory>
#include <string>

#include "api/core.h"
#include "models/bridge/problems.h"
#include "models/common/downloads_folder.h"

class QProcessEnvironment;

namespace tessaly::app {

// $XDG_DATA_HOME when absolute, else ~/.local/share: what stands for
// Application Support.
std::string dataFolder();
// The data folder and the bundle's identifier.
std::string appFolder();
// The same as `environment` names them.
std::string dataFolder(const QProcessEnvironment& environment);
std::string appFolder(const QProcessEnvironment& environment);

// Before the process starts any thread: every block of 128 KiB and more
// is mapped on its own and given back when freed. Left to itself, the
// allocator raises that bound to the largest block freed so far, after
// which the lists a large download or listing grows and drops stay
// resident as holes between smaller live blocks.
void giveLargeBlocksBack();

// Opens the core and waits, on the calling thread, until it has opened or
// failed; nothing of it needs the caller's thread meanwhile.
Expected<std::shared_ptr<Core>> openCore(const std::string& appFolder, const std::string& downloads,
                                         std::shared_ptr<platform::Platform> platform);

// Gives the core rsync and the relay program when both can run; otherwise
// every transfer goes over SFTP. True when given.
bool givePrograms(Core& core, const std::string& rsync, const std::string& relay);

// The technical text of a failed opening, for the details.
std::string fatalDetails(const Failure& error);
// What the fatal alert tells of a failed opening: what happened in the
// user's words and what they can do, then the technical text.
std::string fatalMessage(const Failure& error);

}  // namespace tessaly::app
