#include "app/shell/end_signal.h"

#include <gtest/gtest.h>

#include <csignal>

#include "app/library/library_model_test_support.h"

namespace zelto {
namespace {

using testing_support::waitUntil;

// Each of the signals a session's end, Ctrl+C or a closed terminal sends
// reaches `end` from the event loop, with its number, and the process lives
// on to end in order.
TEST(EndSignal, EachEndSignalReachesEndFromTheEventLoop) {
  for (int sent : {SIGTERM, SIGINT, SIGHUP}) {
    int got = 0;
    EndSignal watch([&got](int signal) { got = signal; });
    ASSERT_EQ(std::raise(sent), 0);
    EXPECT_EQ(got, 0) << "end was called inside the signal handler";
    EXPECT_TRUE(waitUntil([&] { return got != 0; })) << "signal " << sent << " never reached end";
    EXPECT_EQ(got, sent);
  }
}

// The first signal asks for the end in order; a second, while that end is
// under way, ends the process at once.
TEST(EndSignal, ASecondSignalEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        EndSignal watch([](int) {});
        std::raise(SIGTERM);
        std::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace zelto
