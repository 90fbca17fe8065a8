#include "platform/net/tcp_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/net/dns_sd_resolver.h"
#include "tests/support/thrown.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::thrown;

struct Pair {
  TcpListener listener;
  std::shared_ptr<TcpConnection> client;
  std::shared_ptr<TcpConnection> server;
  Pair() {
    client = TcpConnection::outgoing("127.0.0.1", listener.port(), "cmd");
    std::thread t([&] { server = listener.accept(5, "peer"); });
    client->start(5);
    t.join();
  }
};

TEST(TcpConnection, MovesBytesBothWays) {
  Pair p;
  const std::vector<std::uint8_t> hello{1, 2, 3, 4};
  p.client->send(hello);
  std::vector<std::uint8_t> got;
  while (got.size() < 4) {
    auto part = p.server->receive(5, "reading");
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, hello);
  // A large send arrives in receives of at most 262,144 bytes.
  std::vector<std::uint8_t> big(1'000'000, 0x5A);
  std::thread writer([&] { p.server->send(big); });
  std::size_t total = 0;
  while (total < big.size()) {
    auto part = p.client->receive(5, "reading");
    EXPECT_LE(part.size(), TcpConnection::maxReceive);
    total += part.size();
  }
  writer.join();
  EXPECT_EQ(total, big.size());
}

TEST(TcpListener, PortOfAClosedListenerIsTheClosedError) {
  TcpListener listener;
  EXPECT_GT(listener.port(), 0);
  listener.close();
  listener.close();
  EXPECT_EQ(thrown<TcpError>([&] { (void)listener.port(); }).kase, TcpError::Case::closed);
}

TEST(TcpConnection, SilenceTimesOutAndEndsTheConnection) {
  Pair p;
  const auto t0 = Clock::now();
  TcpError e = thrown<TcpError>([&] { p.client->receive(0.2, "reading events"); });
  EXPECT_EQ(e.kase, TcpError::Case::timeout);
  EXPECT_EQ(e.activity, "reading events");
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(190));
  EXPECT_TRUE(p.client->isCancelled());
  EXPECT_EQ(thrown<TcpError>([&] { p.client->send(std::vector<std::uint8_t>{1}); }).kase, TcpError::Case::closed);
  // The peer sees the connection end.
  EXPECT_EQ(thrown<TcpError>([&] { p.server->receive(2, "x"); }).kase, TcpError::Case::closed);
}

TEST(TcpConnection, PeerCloseAndCancelEndAPendingReceive) {
  Pair p;
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.server->cancel();
  });
  EXPECT_EQ(thrown<TcpError>([&] { p.client->receive(5, "x"); }).kase, TcpError::Case::closed);
  closer.join();
  Pair q;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    q.client->cancel();
  });
  EXPECT_EQ(thrown<TcpError>([&] { q.client->receive(5, "x"); }).kase, TcpError::Case::closed);
  canceller.join();
}

TEST(TcpConnection, RefusedConnectIsANetworkError) {
  // A port held by a socket that never listens: a connect to it is refused,
  // and while the socket holds it no other program can listen there, nor can
  // the connect itself be handed it as its own port (a freed port can be
  // both, and a connect from a port to itself succeeds).
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(held, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  auto c = TcpConnection::outgoing("127.0.0.1", ntohs(addr.sin_port), "cmd");
  TcpError e = thrown<TcpError>([&] { c->start(5); });
  ::close(held);
  EXPECT_EQ(e.kase, TcpError::Case::network);
  EXPECT_EQ(e.code, ECONNREFUSED);
  EXPECT_EQ(e.symbol, "ECONNREFUSED");
  // The name server may answer only after it asked again (5 s on its own).
  auto unknown = TcpConnection::outgoing("no-such-host.invalid", 15740, "cmd");
  TcpError u = thrown<TcpError>([&] { unknown->start(testing_support::kWaitLimitSeconds); });
  EXPECT_EQ(u.kase, TcpError::Case::network);
  EXPECT_EQ(u.code, 0);
}

TEST(TcpConnection, ConnectThatIsNeverAnsweredTimesOut) {
  // A listener whose accept queue is full drops further SYNs, so the
  // connect hangs like one to a camera that never answers.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::uint16_t port = ntohs(addr.sin_port);
  std::vector<std::shared_ptr<TcpConnection>> fillers;
  bool hung = false;
  for (int i = 0; i < 4 && !hung; ++i) {
    auto c = TcpConnection::outgoing("127.0.0.1", port, "cmd");
    try {
      c->start(0.3);
      fillers.push_back(c);
    } catch (const TcpError& e) {
      EXPECT_EQ(e.kase, TcpError::Case::timeout);
      EXPECT_EQ(e.activity, "connecting");
      EXPECT_TRUE(c->isCancelled());
      hung = true;
    }
  }
  EXPECT_TRUE(hung);
  ::close(fd);
}

TEST(DNSSDResolver, AnUnreachableServiceFailsWithinItsTime) {
  const auto t0 = Clock::now();
  TcpError e = thrown<TcpError>([] { resolveDNSSDService("No Camera", "_ptp._tcp", "local", 1.0); });
  EXPECT_NE(e.kase, TcpError::Case::closed);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
}

}  // namespace
}  // namespace zelto
