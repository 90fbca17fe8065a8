#include "tether/ptpip/ptpip_channel.h"

#include <chrono>

#include "platform/net/dns_sd_resolver.h"
#include "platform/net/tcp_connection.h"

namespace zelto {

namespace {
template <class F>
auto translated(F&& f) {
  try {
    return f();
  } catch (const TcpError& e) {
    throw PTPIPFailure::from(e);
  }
}
}  // namespace

std::string PTPIPEndpoint::description() const {
  if (const auto* h = std::get_if<HostPort>(&value)) return h->host + ":" + std::to_string(h->port);
  const auto& s = std::get<Service>(value);
  return s.name + " (" + s.type + ")";
}

std::shared_ptr<PTPIPChannel> PTPIPChannel::outgoing(PTPIPEndpoint endpoint, std::string label) {
  std::shared_ptr<PTPIPChannel> ch(new PTPIPChannel(label, "zelto.ptpip." + label));
  ch->endpoint_ = std::move(endpoint);
  return ch;
}

std::shared_ptr<PTPIPChannel> PTPIPChannel::accepted(std::shared_ptr<TcpConnection> conn, std::string label) {
  std::shared_ptr<PTPIPChannel> ch(new PTPIPChannel(label, "zelto.ptpip.accepted." + label));
  ch->conn_ = std::move(conn);
  return ch;
}

std::shared_ptr<TcpConnection> PTPIPChannel::connection() {
  std::lock_guard lock(mutex_);
  if (cancelled_ || !conn_) throw PTPIPFailure::closed();
  return conn_;
}

void PTPIPChannel::start(double timeout) {
  const auto t0 = std::chrono::steady_clock::now();
  std::string host;
  std::uint16_t port = 15740;
  if (const auto* h = std::get_if<PTPIPEndpoint::HostPort>(&endpoint_.value)) {
    host = h->host;
    port = h->port == 0 ? 15740 : h->port;  // port 0 is no port a camera listens on
  } else {
    const auto& s = std::get<PTPIPEndpoint::Service>(endpoint_.value);
    const ResolvedService where = translated([&] { return resolveDNSSDService(s.name, s.type, s.domain, timeout); });
    host = where.host;
    port = where.port;
  }
  auto conn = TcpConnection::outgoing(host, port, label_);
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) throw PTPIPFailure::closed();
    conn_ = conn;
  }
  const double used = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  translated([&] {
    conn->start(std::max(0.0, timeout - used));
    return 0;
  });
}

void PTPIPChannel::send(ByteView bytes, bool more) {
  auto conn = connection();
  translated([&] {
    conn->send(bytes, more);
    return 0;
  });
}

Bytes PTPIPChannel::receive(double timeout, const std::string& activity) {
  auto conn = connection();
  return translated([&] { return conn->receive(timeout, activity); });
}

std::size_t PTPIPChannel::receiveInto(std::span<std::uint8_t> into, double timeout, const std::string& activity) {
  auto conn = connection();
  return translated([&] { return conn->receiveInto(into, timeout, activity); });
}

void PTPIPChannel::cancel() {
  std::shared_ptr<TcpConnection> conn;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    conn = conn_;
  }
  if (conn) conn->cancel();
}

}  // namespace zelto

std::size_t std::hash<zelto::PTPIPEndpoint>::operator()(const zelto::PTPIPEndpoint& e) const noexcept {
  std::size_t h = std::hash<std::size_t>()(e.value.index());
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  if (const auto* hp = std::get_if<zelto::PTPIPEndpoint::HostPort>(&e.value)) {
    mix(std::hash<std::string>()(hp->host));
    mix(hp->port);
  } else {
    const auto& s = std::get<zelto::PTPIPEndpoint::Service>(e.value);
    mix(std::hash<std::string>()(s.name));
    mix(std::hash<std::string>()(s.type));
    mix(std::hash<std::string>()(s.domain));
  }
  return h;
}
