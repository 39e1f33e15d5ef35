// The interface object that long operations take: the interface layer makes
// one, hands it to an operation and cancels it when the user says stop.
#pragma once

#include <memory>

#include "signals/signals.h"

namespace tessaly {

class Cancellation {
 public:
  // A node that is not cancelled and has no parent.
  static std::shared_ptr<Cancellation> make();
  // A node under a parent: cancelling the parent cancels this one too.
  static std::shared_ptr<Cancellation> make_under(const Cancellation& parent);

  void cancel() { node_->cancel(); }
  // Whether this node or any above it was cancelled. Any thread.
  bool is_cancelled() const { return node_->is_cancelled(); }
  const signals::Node& node() const { return node_; }

  // The node of the given Cancellation, or a fresh one nobody cancels.
  static signals::Node node_or_new(const std::shared_ptr<Cancellation>& cancel);

 private:
  explicit Cancellation(signals::Node node) : node_(std::move(node)) {}
  signals::Node node_;
};

}  // namespace tessaly
