// platform/net/dns_sd_resolver.h: a DNS-SD service name to an address and
// port, through the Avahi client.
//
// Cameras found by service browsing are connected by their service name;
// `resolveDNSSDService` asks the system's Avahi daemon for the address and
// port behind it (any interface, IPv4 or IPv6) and waits at most `timeout`
// seconds. It throws TcpError: network (code 0) when the daemon cannot be
// reached or the service does not resolve, timeout("connecting") when the
// answer does not come in time.
//
// Example:
//   auto where = resolveDNSSDService("Z 8 (3001234)", "_ptp._tcp", "local", 8.0);
//   auto c = TcpConnection::outgoing(where.host, where.port, "cmd");
#pragma once

#include <cstdint>
#include <string>

namespace zelto {

struct ResolvedService {
  std::string host;  // a numeric address ("192.168.1.20", "fe80::1%2")
  std::uint16_t port = 0;
};

ResolvedService resolveDNSSDService(const std::string& name, const std::string& type, const std::string& domain,
                                    double timeout);

}  // namespace zelto
