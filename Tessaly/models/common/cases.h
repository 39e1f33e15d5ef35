// One visitor made of several lambdas, one per case of a variant.
#pragma once

namespace tessaly::app {

template <class... F>
struct Cases : F... {
  using F::operator()...;
};
template <class... F>
Cases(F...) -> Cases<F...>;

}  // namespace tessaly::app
