/*
 * Checks what the user is told for each kind of connection failure, and the small building blocks
 * under it: endpoints, the gate that lets one transaction through at a time, and the time-out
 * defaults. The failure test is a table of failures and expected errors run through one loop. The
 * gate test uses real threads and fixes their arrival order by polling the waiter count, not by
 * sleeping, so its result does not hang on timing.
 */
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "tether/ptpip/async_gate.h"
#include "tether/ptpip/ptpip_channel.h"
#include "tether/ptpip/ptpip_failure.h"

namespace zelto {
namespace {

TEST(PTPIPFailure, MapsToUserErrors) {
  const std::string refused =
      "connection refused. The camera is not listening on that port; turn on Connect to computer (or "
      "Wi-Fi/Ethernet) on the camera";
  const std::string noRoute = "no route to the camera. Check that the computer and the camera are on the same network";
  // Wraps the explanation for an InitFail reason in the full pairing text, so the rows below
  // differ only in that explanation: reason 3, an unknown code such as 7 (shown as 0x7), and no
  // reason at all each have their own wording.
  auto refusal = [](const std::string& why) {
    return TetherError::pairingRequired("The camera refused the connection (" + why +
                                        "). On a Nikon Z choose Network menu > Connect to computer, select the "
                                        "profile and use Pair Camera in Zelto's Tether window.");
  };
  struct Case {
    PTPIPFailure failure;
    TetherError error;
  };
  // The description "x" marks rows whose message must not contain the system's text. ECONNRESET
  // has no mapping of its own and shows symbol and description, while code 0 has no symbol and
  // shows the description alone.
  const Case cases[] = {
      {PTPIPFailure::timeout("connecting"), TetherError::networkTimeout("connecting")},
      {PTPIPFailure::protocolViolation("unexpected Cancel"),
       TetherError::connectionFailed("unexpected data from the camera (unexpected Cancel)")},
      {PTPIPFailure::initFail(1), TetherError::pairedWithAnotherComputer()},
      {PTPIPFailure::initFail(2),
       TetherError::connectionFailed("the camera is busy with another connection. Close other tether software (Nikon "
                                     "NX Tether, Wireless Transmitter Utility, a phone app) and try again")},
      {PTPIPFailure::initFail(3), refusal("the camera refused the connection without giving a reason")},
      {PTPIPFailure::initFail(7), refusal("the camera refused with code 0x7")},
      {PTPIPFailure::initFail(std::nullopt), refusal("the camera refused the connection")},
      {PTPIPFailure::closed(), TetherError::networkUnreachable("the camera closed the connection while reading events")},
      {PTPIPFailure::cancelled(), TetherError::notConnected()},
      {PTPIPFailure::network({ECONNREFUSED, "ECONNREFUSED", "Connection refused"}), TetherError::networkUnreachable(refused)},
      {PTPIPFailure::network({ETIMEDOUT, "ETIMEDOUT", "x"}), TetherError::networkTimeout("the TCP connection timed out")},
      {PTPIPFailure::network({ENETDOWN, "ENETDOWN", "x"}), TetherError::networkUnreachable(noRoute)},
      {PTPIPFailure::network({ENETUNREACH, "ENETUNREACH", "x"}), TetherError::networkUnreachable(noRoute)},
      {PTPIPFailure::network({EHOSTDOWN, "EHOSTDOWN", "x"}), TetherError::networkUnreachable(noRoute)},
      {PTPIPFailure::network({EHOSTUNREACH, "EHOSTUNREACH", "x"}), TetherError::networkUnreachable(noRoute)},
      {PTPIPFailure::network({EPERM, "EPERM", "x"}), TetherError::localNetworkDenied()},
      {PTPIPFailure::network({EACCES, "EACCES", "x"}), TetherError::localNetworkDenied()},
      {PTPIPFailure::network({ECONNRESET, "ECONNRESET", "Connection reset by peer"}),
       TetherError::networkUnreachable("ECONNRESET (Connection reset by peer)")},
      {PTPIPFailure::network({0, "", "Host not found"}), TetherError::networkUnreachable("Host not found")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure.plainText());
    // Every row gets the same activity, but only the `closed` row may show it; the timeout row
    // keeps "connecting", the step it was made with.
    EXPECT_EQ(c.failure.tetherError("reading events"), c.error);
  }
  EXPECT_EQ(PTPIPFailure::initFail(std::nullopt).plainText(), "initFail(none)");
  EXPECT_EQ(PTPIPFailure::timeout("connecting").plainText(), "timeout(\"connecting\")");
}

TEST(PTPIPEndpoint, TextsAndEquality) {
  const auto a = PTPIPEndpoint::hostPort("192.168.1.20", 15740);
  EXPECT_EQ(a.description(), "192.168.1.20:15740");
  const auto s = PTPIPEndpoint::service("Z 8", "_ptp._tcp", "local");
  EXPECT_EQ(s.description(), "Z 8 (_ptp._tcp)");
  EXPECT_NE(a, s);
  // Equal endpoints built separately must hash alike, or a lookup in an unordered container would
  // miss them.
  EXPECT_EQ(std::hash<PTPIPEndpoint>()(a), std::hash<PTPIPEndpoint>()(PTPIPEndpoint::hostPort("192.168.1.20", 15740)));
  EXPECT_NE(a, PTPIPEndpoint::hostPort("192.168.1.20", 15741));
}

TEST(AsyncGate, ServesWaitersInArrivalOrder) {
  AsyncGate gate;
  gate.acquire();
  std::vector<int> order;
  std::mutex m;
  auto waiter = [&](int id) {
    gate.acquire();
    {
      std::lock_guard lock(m);
      order.push_back(id);
    }
    gate.release();
  };
  // The main thread still holds the gate here. The third thread starts only once the second is
  // counted as waiting, which makes the arrival order certain: 2, then 3.
  std::thread second(waiter, 2);
  while (gate.waiterCount() < 1) std::this_thread::yield();
  std::thread third(waiter, 3);
  while (gate.waiterCount() < 2) std::this_thread::yield();
  EXPECT_TRUE(order.empty());
  gate.release();
  second.join();
  third.join();
  EXPECT_EQ(order, (std::vector<int>{2, 3}));
  EXPECT_FALSE(gate.isBusy());
  gate.acquire();  // a free gate is taken at once
  gate.release();
}

TEST(PTPIPTimeouts, DefaultsAndEquality) {
  PTPIPTimeouts t;
  // Pins all five defaults, so changing one fails here. The 6 set below is none of them, which
  // proves that liveView takes part in the comparison.
  EXPECT_EQ(t, (PTPIPTimeouts{8, 10, 15, 5, 15}));
  t.liveView = 6;
  EXPECT_NE(t, PTPIPTimeouts{});
}

}  // namespace
}  // namespace zelto
