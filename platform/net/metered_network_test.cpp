/*
 * Runs `MeteredNetwork` against a private bus, with and without a fake NetworkManager on it, so
 * the machine's own network has no say in the results.
 */
#include "platform/net/metered_network.h"

#include <gtest/gtest.h>

#include "platform/net/test_support/fake_network_manager.h"

namespace zelto {
namespace {

using testing_support::FakeNetworkManager;
using testing_support::PrivateBus;

TEST(MeteredNetwork, FollowsNetworkManagersMeteredProperty) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  FakeNetworkManager nm(bus.address(), 0);
  ASSERT_TRUE(nm.isServing());
  // One object answers for all five values below, which shows that a changed property is seen
  // without building a new client.
  const MeteredNetwork network({.busAddress = bus.address()});
  struct Case { std::uint32_t value; bool metered; };
  // unknown, yes, no, guess yes, guess no
  for (const Case c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{3, true}, Case{4, false}}) {
    SCOPED_TRACE(c.value);
    nm.setMetered(c.value);
    EXPECT_EQ(network.meteredValue(), c.value);
    EXPECT_EQ(network.isMetered(), c.metered);
  }
}

TEST(MeteredNetwork, WithoutNetworkManagerTheNetworkIsNotMetered) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  // Here the bus answers but nobody owns the name, so the call fails; with the nonexistent socket
  // further down, the connection itself fails.
  EXPECT_EQ(MeteredNetwork({.busAddress = bus.address()}).meteredValue(), std::nullopt);
  EXPECT_FALSE(MeteredNetwork({.busAddress = bus.address()}).isMetered());
  EXPECT_FALSE(MeteredNetwork({.busAddress = "unix:path=/nonexistent/bus"}).isMetered()) << "no bus at all";
}

}  // namespace
}  // namespace zelto
