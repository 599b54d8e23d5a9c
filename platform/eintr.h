// Internal to the platform layer: EINTR is retried here and never surfaces to callers.
#pragma once
#include <cerrno>

namespace plat {

// Runs call until it succeeds (a result >= 0) or fails with anything but EINTR; gives its
// last result, with errno as the call left it.
template <typename Call>
auto RetryEintr(Call call) {
  for (;;) {
    auto r = call();
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace plat
