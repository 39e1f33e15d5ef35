// Naming threads so that they show in the system's thread list.
#pragma once

#include <string_view>

namespace tessaly::threads {

// Linux keeps 15 bytes of a thread's name: longer names are cut, and a
// failure to name the thread is ignored (the name only helps debugging).
inline constexpr std::size_t MAX_NAME_BYTES = 15;
void set_current_name(std::string_view name);

}  // namespace tessaly::threads
