// Waiting in a test for an asynchronous call of the core, with a bound.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>

#include "runtime/runtime.h"

namespace tessaly::testing {

inline constexpr std::chrono::seconds CALL_LIMIT{20};

// Runs body through the call frame on rt and waits for its outcome; throws
// when nothing completes within the limit, so a hang fails the test.
template <class T, class Body>
api::Outcome<T> run_call(api::Runtime& rt, Body body,
                         std::chrono::milliseconds limit = CALL_LIMIT) {
  auto promise = std::make_shared<std::promise<api::Outcome<T>>>();
  auto future = promise->get_future();
  api::call<T>(rt, std::move(body),
               [promise](api::Outcome<T> outcome) { promise->set_value(std::move(outcome)); });
  if (future.wait_for(limit) != std::future_status::ready)
    throw std::runtime_error("the call did not complete in time");
  return future.get();
}

}  // namespace tessaly::testing
