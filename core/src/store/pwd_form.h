// The home folder in its two forms: as the server's realpath gives it, which
// the core lists, shows and keeps, and as the login shell's `pwd` prints it,
// which paths saved or typed elsewhere may carry.
#pragma once

#include "bytes/bytes.h"

namespace tessaly {

struct PwdForm {
  Bytes real;
  Bytes pwd;

  // The path in the real form: one written under the pwd form is moved
  // under the real one; any other path is returned as it is.
  Bytes real_of(BytesView path) const;
  bool operator==(const PwdForm&) const = default;
};

}  // namespace tessaly
