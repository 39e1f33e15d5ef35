/*
 * Cuts a name to MAX_NAME_BYTES bytes and gives it to the calling thread.
 */
#include "threads/thread_name.h"

#include <pthread.h>

#include <string>

namespace tessaly::threads {

void set_current_name(std::string_view name) {
  std::string cut(name.substr(0, MAX_NAME_BYTES));
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace tessaly::threads
