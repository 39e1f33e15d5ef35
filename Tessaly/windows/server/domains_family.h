// The server window's web domain commands: the sheet that ties a folder to
// a web site (with its test of the address), the test of a domain's site,
// untying after a question, and the undo of each tie in the window's
// history.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/commands/domain_commands.h"
#include "models/common/commands.h"
#include "windows/server/window_context.h"

namespace tessaly::app {

class DomainsFamily {
 public:
  // What the domains alone need of their window.
  struct Window {
    // The window's title of a server folder.
    std::function<std::string(const Bytes& folder)> titleForPath;
    // A test of the site runs (true), or has ended (false: the inspector
    // reads its result again).
    std::function<void(bool running)> checking;
    // The alert of a domain's failure, as the window words it.
    std::function<void(const std::string& title, const ServerProblem& problem)> showProblem;
  };

  DomainsFamily(WindowContext& window, Window own) : window_(window), own_(std::move(own)) {}

  // False for a command that is not the domains'.
  bool perform(Command command);
  // The sheet that ties `path` to a web site.
  void showSheet(const Bytes& path);
  void checkTarget();
  void confirmDissociateTarget();

 private:
  std::shared_ptr<const DomainWindow> domainWindow();

  WindowContext& window_;
  Window own_;
};

}  // namespace tessaly::app
