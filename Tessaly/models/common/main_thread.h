// The interface layer's models live on the main thread; what comes from the
// core's threads, and every completion of an asynchronous model call, is
// handed over to it here.
#pragma once

#include <functional>

namespace tessaly::app {

// Runs `work` on the main thread's event loop, later, never inside the call.
void postToMain(std::function<void()> work);
bool onMainThread();

}  // namespace tessaly::app
