// tests/support/wait_limits.h: how long a test waits for what it expects.
//
// Tests wait on the condition itself and go on the moment it holds, so the
// limit costs nothing on a green run; it only decides when a wait that will
// never end is called a failure. It is sized for a two-core machine that is
// busy with other work (a build on every core), where a step that takes a
// tenth of a second alone can take many seconds.
#pragma once

#include <chrono>
#include <thread>

namespace zelto::testing_support {

/// The longest any test waits for something it expects to happen.
inline constexpr std::chrono::milliseconds kWaitLimit{60'000};
inline constexpr int kWaitLimitMs = static_cast<int>(kWaitLimit.count());
inline constexpr double kWaitLimitSeconds = std::chrono::duration<double>(kWaitLimit).count();

/// How long a test that checks something does NOT happen watches for it,
/// where no positive signal tells it the work is over.
inline constexpr std::chrono::milliseconds kQuietPeriod{300};
inline constexpr int kQuietPeriodMs = static_cast<int>(kQuietPeriod.count());

/// Checks `done` every millisecond or so until it holds (true) or `limit`
/// passes (false). For tests without an event loop; Qt tests use waitUntil.
template <class Done>
bool pollUntil(Done&& done, std::chrono::milliseconds limit = kWaitLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace zelto::testing_support
