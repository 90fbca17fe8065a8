/*
 * Resolves one service name by running a short-lived Avahi client on its own thread and blocking
 * until an answer or the deadline. onResolved and a watchdog thread both report to the same Once,
 * on which resolveDNSSDService waits. Both threads point into the caller's stack, so both are
 * ended before the function returns or rethrows.
 */
#include "platform/net/dns_sd_resolver.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/net/once.h"
#include "platform/net/tcp_connection.h"

namespace zelto {

namespace {

struct Lookup {
  Once<ResolvedService> once;
};

void onResolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                const char*, const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
                AvahiStringList*, AvahiLookupResultFlags, void* context) {
  auto* lookup = static_cast<Lookup*>(context);
  if (event == AVAHI_RESOLVER_FOUND && address) {
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof text, address);
    std::string host = text;
    // A link-local IPv6 address is only usable together with its interface, so fe80::1 seen on
    // interface 2 becomes "fe80::1%2".
    if (address->proto == AVAHI_PROTO_INET6 && host.rfind("fe80:", 0) == 0)
      host += "%" + std::to_string(interface);
    lookup->once.resume(ResolvedService{host, port});
  } else {
    AvahiClient* client = avahi_service_resolver_get_client(resolver);
    lookup->once.fail(std::make_exception_ptr(TcpError::network(
        0, std::string("the service could not be resolved (") + avahi_strerror(avahi_client_errno(client)) + ")")));
  }
}

// The thread must have stopped before the poll is freed; this also covers the early throws below.
struct PollDeleter {
  void operator()(AvahiThreadedPoll* p) const {
    avahi_threaded_poll_stop(p);
    avahi_threaded_poll_free(p);
  }
};

}  // namespace

ResolvedService resolveDNSSDService(const std::string& name, const std::string& type, const std::string& domain,
                                    double timeout) {
  std::unique_ptr<AvahiThreadedPoll, PollDeleter> poll(avahi_threaded_poll_new());
  if (!poll) throw TcpError::network(0, "the service browser could not start");
  int error = 0;
  AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll.get()), static_cast<AvahiClientFlags>(0), nullptr,
                                         nullptr, &error);
  if (!client)
    throw TcpError::network(0, std::string("the service browser is not available (") + avahi_strerror(error) + ")");
  Lookup lookup;
  avahi_threaded_poll_lock(poll.get());
  // An empty domain is passed as null, which Avahi takes as the default domain.
  AvahiServiceResolver* resolver =
      avahi_service_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.c_str(), type.c_str(),
                                 domain.empty() ? nullptr : domain.c_str(), AVAHI_PROTO_UNSPEC,
                                 static_cast<AvahiLookupFlags>(0), onResolved, &lookup);
  avahi_threaded_poll_unlock(poll.get());
  if (!resolver) {
    // The error code is read first because it lives in the client freed next.
    const int code = avahi_client_errno(client);
    avahi_client_free(client);
    throw TcpError::network(0, std::string("the service could not be resolved (") + avahi_strerror(code) + ")");
  }
  avahi_threaded_poll_start(poll.get());
  std::thread watchdog;
  // A second thread ends the wait at the deadline; the resolver's callback
  // and the deadline race through `Once`.
  auto deadline = std::make_shared<std::promise<void>>();
  auto cancelled = deadline->get_future();
  watchdog = std::thread([&lookup, timeout, cancelled = std::move(cancelled)]() mutable {
    // A value set on the promise ends this wait early, and only a real timeout reports the
    // failure.
    if (cancelled.wait_for(std::chrono::duration<double>(timeout)) == std::future_status::timeout)
      lookup.once.fail(std::make_exception_ptr(TcpError::timeout("connecting")));
  });
  std::exception_ptr failure;
  ResolvedService result;
  try {
    result = lookup.once.wait();
  } catch (...) {
    // The exception is held back until the cleanup is done. Let through here, it would destroy a
    // joinable std::thread, which terminates the program, and leave resolver and client unfreed.
    failure = std::current_exception();
  }
  // Wakes the watchdog at once; otherwise the join would last for the rest of the timeout even
  // after a quick answer.
  deadline->set_value();
  watchdog.join();
  // No callback may be running when the resolver and client are freed.
  avahi_threaded_poll_stop(poll.get());
  avahi_service_resolver_free(resolver);
  avahi_client_free(client);
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace zelto
