// The ATTRS block: what is read must be written back so that reading it
// again gives the same attributes, and a read never takes more bytes than
// there are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sftp/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace tessaly;
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  sftp::wire::Cursor cursor(data);
  auto attrs = sftp::wire::read_attrs(cursor);
  if (!attrs) {
    if (attrs.error() != sftp::TOO_SHORT) std::abort();
    return 0;
  }
  if (cursor.left() > data.size()) std::abort();
  Bytes written;
  sftp::wire::put_attrs(written, *attrs);
  sftp::wire::Cursor again(written);
  auto reread = sftp::wire::read_attrs(again);
  if (!reread || *reread != *attrs || again.left() != 0) std::abort();
  return 0;
}
