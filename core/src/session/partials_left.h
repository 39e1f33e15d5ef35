// The partial files that SFTP sends of a connection left on its server when
// the line was cut, kept in the app folder ("partials-left", then the
// connection's identifier and ".json"), so that the connection's next
// session removes them even when this one never finished those files.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "bytes/bytes.h"

namespace tessaly::session {

class Shared;

// The record's text: "format" 1 and the paths under "partials". What a text
// lists: the path forms under "partials"; anything else lists nothing.
std::string write_partials(const std::set<Bytes>& paths);
std::set<Bytes> read_partials(std::string_view text);

class PartialsLeft {
 public:
  // The one record of the file in this process.
  static std::shared_ptr<PartialsLeft> of(const std::filesystem::path& app_folder,
                                          std::string_view connection);
  explicit PartialsLeft(std::filesystem::path file);

  // A partial left (true) or gone (false); the file is written again only
  // when the list changed. Failures to write are dropped: the next note
  // tries again.
  void note(BytesView path, bool left);
  // What the record lists now, earlier sessions' included.
  std::set<Bytes> listed();

 private:
  void load_locked();
  void save_locked() const;

  const std::filesystem::path file_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::set<Bytes> paths_;
};

// Once the session is connected, removes on its server every partial file
// the record lists that nothing writes now, and forgets those gone.
void remove_partials_left(const std::shared_ptr<Shared>& shared,
                          std::shared_ptr<PartialsLeft> record);

}  // namespace tessaly::session
