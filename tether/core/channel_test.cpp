/*
 * Drives a channel through its three ways of ending: finished by the sender, dropped by the
 * receiver, and a wait cut short by cancelling the task. All but the last test stay on one thread,
 * which works because each receive there finds a value or an ended channel and never blocks.
 */
#include "tether/core/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace zelto {
namespace {

TEST(Channel, UnboundedKeepsEveryValueThenEndsWithTheError) {
  auto [tx, rx] = makeChannel<int>();
  std::atomic<int> terminated{0};
  tx.onTermination([&] { ++terminated; });
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(tx.send(i));
  // The channel ends with 0, 1 and 2 still queued; next() looks at the queue first, so the error
  // surfaces on the fourth call.
  tx.finish(std::make_exception_ptr(std::runtime_error("lost")));
  EXPECT_FALSE(tx.send(9));
  EXPECT_EQ(terminated.load(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rx.next(), i);
  EXPECT_THROW(rx.next(), std::runtime_error);
}

TEST(Channel, NewestKeepsOnlyTheLatestValue) {
  auto [tx, rx] = makeChannel<int>(ChannelBuffer::newest);
  tx.send(1);
  tx.send(2);
  tx.finish();
  EXPECT_EQ(rx.next(), 2);
  EXPECT_EQ(rx.next(), std::nullopt);
}

TEST(Channel, DroppingTheReceiverRunsTheTerminationHandlerOnce) {
  auto [tx, rx] = makeChannel<int>();
  std::atomic<int> terminated{0};
  tx.onTermination([&] { ++terminated; });
  { Receiver<int> gone = std::move(rx); }
  EXPECT_EQ(terminated.load(), 1);
  EXPECT_TRUE(tx.isFinished());
  tx.finish();
  EXPECT_EQ(terminated.load(), 1);
}

TEST(Channel, ACancelledConsumerStopsWaiting) {
  auto [tx, rx] = makeChannel<int>();
  std::atomic<bool> cancelled{false};
  Task t([&, r = std::make_shared<Receiver<int>>(std::move(rx))] {
    try {
      r->next();
    } catch (const Cancelled&) {
      cancelled = true;
    }
  });
  t.cancel();
  t.wait();
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace zelto
