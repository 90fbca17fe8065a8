/*
 * Watches DNS-SD service types through Avahi and turns its callbacks into events for one handler.
 * browseDNSSD builds the browser and calls start, which sets up a client and a service browser per
 * type before the poll thread runs. From then on onBrowse opens a resolver for each new instance
 * and reports removals, while onResolved reports what was found. The resolver map belongs to the
 * poll thread until the destructor has stopped it, so it has no lock.
 */
#include "platform/net/dns_sd_browser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <tuple>

namespace zelto {

namespace {

// Avahi holds `this` as the context of its callbacks, so the object must stay at one address for
// its whole life.
class AvahiBrowser : public DNSSDBrowser {
 public:
  explicit AvahiBrowser(DNSSDBrowseHandler handler) : handler_(std::move(handler)) {}

  // Stopping the poll first ends the callbacks, so nothing runs while the rest is freed. Resolvers
  // and browsers go before the client they belong to, and the poll goes last because the client
  // uses it. The stop has to come from another thread, so a handler must not destroy its browser.
  ~AvahiBrowser() override {
    if (!poll_) return;
    avahi_threaded_poll_stop(poll_);
    for (auto& entry : resolvers_) avahi_service_resolver_free(entry.second.resolver);
    for (auto* b : browsers_) avahi_service_browser_free(b);
    if (client_) avahi_client_free(client_);
    avahi_threaded_poll_free(poll_);
  }

  // A failure in here calls the handler on the caller's thread, before browseDNSSD returns.
  void start(const std::vector<std::string>& types) {
    poll_ = avahi_threaded_poll_new();
    if (!poll_) return fail("", "the service browser could not start");
    int error = 0;
    // Without the no-fail flag, the client is refused at once when no daemon runs.
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), static_cast<AvahiClientFlags>(0), nullptr, nullptr,
                               &error);
    if (!client_) return fail("", std::string("no service browsing (") + avahi_strerror(error) + ")");
    for (const auto& type : types) {
      types_.push_back(type);
      AvahiServiceBrowser* b =
          avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), nullptr,
                                    static_cast<AvahiLookupFlags>(0), onBrowse, this);
      if (!b) {
        // One type that cannot be browsed is reported and passed over; the others still run.
        fail(type, avahi_strerror(avahi_client_errno(client_)));
        continue;
      }
      browsers_.push_back(b);
    }
    // Started last, so client_ and browsers_ are complete before a callback can read them.
    avahi_threaded_poll_start(poll_);
  }

 private:
  // One resolver per (interface, protocol, name, type, domain) instance.
  using Key = std::tuple<AvahiIfIndex, AvahiProtocol, std::string, std::string, std::string>;
  struct Instance {
    AvahiServiceResolver* resolver = nullptr;
  };

  // An empty type marks a failure of the client as a whole.
  void fail(const std::string& type, const std::string& text) {
    handler_({DNSSDBrowseEvent::Kind::failed, type, {}, text});
  }

  static void onBrowse(AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                       AvahiLookupResultFlags, void* context) {
    auto* self = static_cast<AvahiBrowser*>(context);
    const std::string typeText = type ? type : "";
    switch (event) {
      case AVAHI_BROWSER_NEW: {
        Key key{interface, protocol, name, typeText, domain};
        // A second resolver under the same key would replace the first pointer, which could then
        // no longer be freed.
        if (self->resolvers_.contains(key)) return;
        AvahiServiceResolver* r = avahi_service_resolver_new(self->client_, interface, protocol, name, type, domain,
                                                             AVAHI_PROTO_UNSPEC, static_cast<AvahiLookupFlags>(0),
                                                             onResolved, self);
        // The resolver is kept after its first answer so that later TXT changes reach onResolved
        // too.
        if (r) self->resolvers_[key] = Instance{r};
        return;
      }
      case AVAHI_BROWSER_REMOVE: {
        Key key{interface, protocol, name, typeText, domain};
        auto it = self->resolvers_.find(key);
        if (it == self->resolvers_.end()) return;
        // Freed before the event goes out, so this instance cannot report `found` after `removed`.
        avahi_service_resolver_free(it->second.resolver);
        self->resolvers_.erase(it);
        // A service seen over IPv4 and IPv6 has two keys. Losing the first finds the other here
        // and stays silent; losing the second reports `removed`.
        for (const auto& entry : self->resolvers_)
          if (std::get<2>(entry.first) == name && std::get<3>(entry.first) == typeText) return;  // still seen
        self->handler_({DNSSDBrowseEvent::Kind::removed, typeText, {name, typeText, domain, {}}, {}});
        return;
      }
      case AVAHI_BROWSER_FAILURE:
        self->fail(typeText, avahi_strerror(avahi_client_errno(avahi_service_browser_get_client(b))));
        return;
      case AVAHI_BROWSER_ALL_FOR_NOW:
        self->handler_({DNSSDBrowseEvent::Kind::ready, typeText, {}, {}});
        return;
      case AVAHI_BROWSER_CACHE_EXHAUSTED:
        return;
    }
  }

  static void onResolved(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                         const char* name, const char* type, const char* domain, const char*, const AvahiAddress*,
                         uint16_t, AvahiStringList* txt, AvahiLookupResultFlags, void* context) {
    if (event != AVAHI_RESOLVER_FOUND) return;  // a resolver that fails keeps trying; the browser reports removal
    auto* self = static_cast<AvahiBrowser*>(context);
    DNSSDService service{name ? name : "", type ? type : "", domain ? domain : "", {}};
    for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
      char* key = nullptr;
      char* value = nullptr;
      size_t size = 0;
      // Avahi allocates key and value, so both are given back below; a string that cannot be split
      // is skipped.
      if (avahi_string_list_get_pair(item, &key, &value, &size) != 0) continue;
      // An entry without "=" has a null value and is stored as empty text, just like "key=". The
      // explicit size keeps zero bytes inside a value.
      service.txt[key] = value ? std::string(value, size) : std::string();
      avahi_free(key);
      avahi_free(value);
    }
    self->handler_({DNSSDBrowseEvent::Kind::found, service.type, service, {}});
  }

  DNSSDBrowseHandler handler_;
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  std::vector<std::string> types_;
  std::vector<AvahiServiceBrowser*> browsers_;
  std::map<Key, Instance> resolvers_;
};

}  // namespace

std::unique_ptr<DNSSDBrowser> browseDNSSD(const std::vector<std::string>& types, DNSSDBrowseHandler handler) {
  auto browser = std::make_unique<AvahiBrowser>(std::move(handler));
  browser->start(types);
  return browser;
}

}  // namespace zelto
