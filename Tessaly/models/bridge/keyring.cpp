#include "models/bridge/keyring.h"

namespace tessaly::app {

std::function<bool()>& keyringProbe() {
  static std::function<bool()> probe;
  return probe;
}

bool keyringAnswers() {
  const auto& probe = keyringProbe();
  return !probe || probe();
}

}  // namespace tessaly::app
