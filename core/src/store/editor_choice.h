// The editor a file is opened with.
#pragma once

#include <string>
#include <variant>

namespace tessaly {

struct EditorChoice {
  struct System {
    bool operator==(const System&) const = default;
  };
  struct App {
    std::string path;
    bool operator==(const App&) const = default;
  };
  struct Internal {
    bool operator==(const Internal&) const = default;
  };
  std::variant<System, App, Internal> value = System{};
  bool operator==(const EditorChoice&) const = default;
};

}  // namespace tessaly
