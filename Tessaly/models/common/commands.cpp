#include "models/common/commands.h"

namespace tessaly::app {

Responder* answering(const std::vector<Responder*>& chain, Command command) {
  for (Responder* responder : chain) {
    if (responder && responder->validate(command)) return responder;
  }
  return nullptr;
}

CommandState stateIn(const std::vector<Responder*>& chain, Command command) {
  Responder* responder = answering(chain, command);
  if (!responder) return {false, std::nullopt};
  return *responder->validate(command);
}

bool performIn(const std::vector<Responder*>& chain, Command command) {
  Responder* responder = answering(chain, command);
  if (!responder || !responder->validate(command)->enabled) return false;
  responder->perform(command);
  return true;
}

}  // namespace tessaly::app
