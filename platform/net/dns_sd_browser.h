// platform/net/dns_sd_browser.h: DNS-SD services of some types as they
// come and go on the local network, through the Avahi client.
//
// `browseDNSSD` browses each type in the default domain on every interface
// and resolves every service it sees, to read its TXT record. The handler
// is told `found` on the first resolution of a service and again whenever
// it resolves anew (its TXT record changed), `removed` once the last
// instance of the name is gone, `ready` when browsing runs and `failed`
// (with the daemon's error text) when the client or a browser fails, for
// instance when no avahi-daemon runs. A failure is never thrown. Handlers
// run on the browser's one poll thread, in order. Destroying the browser
// stops it and waits for that thread; no handler runs afterwards.
//
// Tests give the consumer a `DNSSDBrowseFactory` of their own, so nothing
// here needs a running daemon.
//
// Example:
//   auto browser = browseDNSSD({"_ptp._tcp", "_ptpip._tcp"}, [](const DNSSDBrowseEvent& e) { ... });
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zelto {

struct DNSSDService {
  std::string name;
  std::string type;
  std::string domain;
  std::map<std::string, std::string> txt;
  bool operator==(const DNSSDService&) const = default;
};

struct DNSSDBrowseEvent {
  enum class Kind { found, removed, ready, failed };
  Kind kind = Kind::found;
  std::string type;
  DNSSDService service;  // found, removed (name, type and domain)
  std::string failure;   // failed
};

using DNSSDBrowseHandler = std::function<void(const DNSSDBrowseEvent&)>;

/// Runs while it exists.
class DNSSDBrowser {
 public:
  virtual ~DNSSDBrowser() = default;
};

using DNSSDBrowseFactory =
    std::function<std::unique_ptr<DNSSDBrowser>(const std::vector<std::string>& types, DNSSDBrowseHandler handler)>;

std::unique_ptr<DNSSDBrowser> browseDNSSD(const std::vector<std::string>& types, DNSSDBrowseHandler handler);

}  // namespace zelto
