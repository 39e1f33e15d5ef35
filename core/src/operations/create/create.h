// Making a folder or an empty file, and renaming an item in its folder, by
// SFTP alone. Every name typed by the user is checked and normalised first;
// the typed text itself is never sent.
#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "work/work.h"

namespace tessaly::create {

// The new folder's path. A name taken is Exists for that path.
asio::awaitable<Result<Bytes>> make_folder(const work::Context& context, Bytes folder,
                                           std::string name);

// The new empty file's path. Never truncates or replaces anything: a name
// taken, by any kind of item, is Exists for that path.
asio::awaitable<Result<Bytes>> create_text_file(const work::Context& context, Bytes folder,
                                                std::string name);

// The item's new path, the old one when nothing had to change. A domain's
// marker folder, or anything in it, is refused (DomainMark: the domain would
// be lost); a target taken is Exists for it. Once renamed, what the session
// keeps by path follows before this returns.
asio::awaitable<Result<Bytes>> rename(const work::Context& context, Bytes path, std::string name);

// The same to a name given as the server's bytes, used as they are (the
// name an item had, given back): no text is read into it.
asio::awaitable<Result<Bytes>> rename_exact(const work::Context& context, Bytes path, Bytes name);

}  // namespace tessaly::create
