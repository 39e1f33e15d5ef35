// How a live object answers its window: the core's completion, which runs on
// a core thread, carried to the main thread, its result converted there, or
// its failure worded for the window as a ServerProblem.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "models/bridge/problems.h"
#include "models/bridge/core_asker.h"

namespace tessaly::app {

// The answer of an operation: its result, or a Failure holding the
// ServerProblem to show (the cancelled code for one of which nothing is
// said).
template <class T>
using Answered = std::function<void(Expected<T>)>;

// `convert` runs on the main thread; for an answer of no value it only
// keeps what the result holds.
template <class T, class Out, class Convert>
api::Completion<T> answering(ProblemContext context, Answered<Out> done, Convert convert) {
  return [context = std::move(context), done = std::move(done),
          convert = std::move(convert)](api::Outcome<T> outcome) {
    runOnMainQueue([context, done, convert, outcome = std::move(outcome)]() mutable {
      Expected<T> result = fromOutcome<T>(std::move(outcome));
      if (!result) return done(tl::unexpected(Failure{problemFromError(result.error(), context)}));
      if constexpr (std::is_void_v<Out>) {
        convert(std::move(*result));
        done({});
      } else {
        done(convert(std::move(*result)));
      }
    });
  };
}

}  // namespace tessaly::app
