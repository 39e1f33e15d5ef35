/*
 * Wraps nodes of the signals tree in shared handles. A child handle is built from its parent's
 * node, and a null handle still yields a usable node.
 */
#include "runtime/cancellation.h"

namespace tessaly {

std::shared_ptr<Cancellation> Cancellation::make() {
  return std::shared_ptr<Cancellation>(new Cancellation(signals::CancelNode::make()));
}

std::shared_ptr<Cancellation> Cancellation::make_under(const Cancellation& parent) {
  return std::shared_ptr<Cancellation>(new Cancellation(signals::CancelNode::make(parent.node_)));
}

signals::Node Cancellation::node_or_new(const std::shared_ptr<Cancellation>& cancel) {
  return cancel ? cancel->node_ : signals::CancelNode::make();
}

}  // namespace tessaly
