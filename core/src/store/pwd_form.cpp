#include "store/pwd_form.h"

#include "paths/paths.h"

namespace tessaly {
namespace {

// The form without one trailing "/", unless it is "/" itself.
BytesView trimmed(BytesView form) {
  if (form.size() > 1 && form.back() == '/') form.remove_suffix(1);
  return form;
}

bool starts_with(BytesView path, BytesView prefix) {
  return path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// Whether path is form itself or lies under it.
bool under(BytesView path, BytesView form) {
  if (path == form) return true;
  if (form == "/") return starts_with(path, "/");
  return starts_with(path, form) && path.size() > form.size() && path[form.size()] == '/';
}

}  // namespace

Bytes PwdForm::real_of(BytesView path) const {
  if (real.empty() || real == pwd) return Bytes(path);
  const BytesView r = trimmed(real);
  if (under(path, r)) return Bytes(path);
  const BytesView p = trimmed(pwd);
  if (p.empty() || !under(path, p)) return Bytes(path);
  if (path == p) return real;
  BytesView rest = path.substr(p == "/" ? 1 : p.size() + 1);
  if (rest.empty()) return real;
  return paths::join(real, rest);
}

}  // namespace tessaly
