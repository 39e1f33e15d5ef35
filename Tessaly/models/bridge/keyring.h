// Whether a keyring answers on this desktop. Where none does, no window
// offers to remember a password or pass phrase in it: what the user types
// is kept for the session alone. The application sets the probe once from
// its platform; until then one is taken to answer.
#pragma once

#include <functional>

namespace tessaly::app {

std::function<bool()>& keyringProbe();
// The probe's answer now.
bool keyringAnswers();

}  // namespace tessaly::app
