// platform/net/http_client.cpp: HttpClient over one libcurl easy handle per request.
#include "platform/net/http_client.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace zelto {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// Shared by collect and progress for one request. `overflow` records that the limit caused the
// abort, which libcurl's result code alone would not tell.
struct Sink {
  std::string body;
  std::size_t limit = 0;
  bool overflow = false;
};

// Bodies arrive decoded (inflated when compressed), a piece of at most
// CURL_MAX_WRITE_SIZE at a time: the limit holds for the decoded body.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Tested before appending, so the body never grows past the limit. With a limit of 10 and 8
  // bytes held, a piece of 2 still fits and a piece of 3 aborts.
  if (sink->body.size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

// The bytes as they arrive, before any decoding: compressed bytes that
// decode to little (or nothing) still count against the limit.
int progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  if (received > 0 && static_cast<std::uint64_t>(received) > sink->limit) {
    sink->overflow = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

// One easy handle inside its own multi handle, so that a stop can wake the
// wait for the network at once (curl_multi_wakeup) instead of at libcurl's
// next progress tick.
class Transfer {
 public:
  // If this throws, the destructor does not run, but multi_ frees itself and the easy handle stays
  // with the caller, who owns it throughout.
  explicit Transfer(CURL* easy) : easy_(easy), multi_(curl_multi_init()) {
    if (!multi_ || curl_multi_add_handle(multi_.get(), easy_) != CURLM_OK) {
      throw NetError(NetError::Case::failed, "could not start a request");
    }
  }
  // The easy handle has to leave before the multi handle is cleaned up, which happens after this
  // body, when multi_ is destroyed.
  ~Transfer() { curl_multi_remove_handle(multi_.get(), easy_); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  /// Runs the transfer to its end; nullopt when `stop` ended it first.
  std::optional<CURLcode> run(const std::stop_token& stop) {
    CURLM* multi = multi_.get();
    // The callback runs on whichever thread requests the stop, and curl_multi_wakeup is the multi
    // call that may come from another thread. Leaving run waits for a callback in progress, so the
    // handle outlives it.
    const std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        throw NetError(NetError::Case::failed, "the request could not go on");
      }
      // Tested before the stop, so a transfer that has just finished keeps its result even when a
      // stop arrives at the same moment.
      if (running == 0) break;
      if (stop.stop_requested()) return std::nullopt;
      // The 1000 ms is only an upper bound: socket activity, libcurl's own timers or the wakeup
      // end the wait sooner.
      if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
        throw NetError(NetError::Case::failed, "the request could not wait for the network");
      }
      if (stop.stop_requested()) return std::nullopt;
    }
    int left = 0;
    // curl_multi_perform reports only on the multi handle; the outcome of the transfer itself
    // comes through this queue. With one easy handle, the first finished message is the right one.
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE) return message->data.result;
    }
    return CURLE_OK;
  }

 private:
  CURL* easy_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
};

// Groups libcurl's codes by what a caller can act on; a code not listed, such as a connection lost
// halfway, becomes `failed`. An exceeded size limit is handled by send before it gets here.
NetError::Case caseOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return NetError::Case::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return NetError::Case::timedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return NetError::Case::tlsFailure;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return NetError::Case::invalidRequest;
    default:
      return NetError::Case::failed;
  }
}

// For setup calls: an option that cannot be set stops the request, so it is never sent without,
// say, its certificate checks or protocol limit.
void check(CURLcode code) {
  if (code != CURLE_OK) throw NetError(NetError::Case::failed, curl_easy_strerror(code));
}

}  // namespace

// One libcurl share handle: the connection cache, TLS sessions and name
// look-ups of every request of a client, each kind behind its own lock.
struct HttpClient::Shared {
  CURLSH* share = nullptr;
  // Indexed by curl_lock_data, with a slot for each kind below CURL_LOCK_DATA_LAST.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Shared() {
    share = curl_share_init();
    if (!share) throw NetError(NetError::Case::failed, "could not create a connection cache");
    // The lock functions and their user data are in place before any data kind is shared. As
    // libcurl keeps `this`, the object can be neither copied nor moved.
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    for (curl_lock_data kind : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
      curl_share_setopt(share, CURLSHOPT_SHARE, kind);
    }
  }
  // libcurl refuses to free a share that an easy handle still uses, so all requests must have
  // ended by now.
  ~Shared() { curl_share_cleanup(share); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // The lock is taken in one callback and released in another, so no scoped guard fits. The access
  // argument is ignored: readers exclude each other as well.
  static void lock(CURL*, curl_lock_data kind, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(kind)].lock();
  }
  static void unlock(CURL*, curl_lock_data kind, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(kind)].unlock();
  }
};

// libcurl's global setup is per process; call_once makes clients created at the same time wait
// until the first has finished it.
void HttpClient::globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::HttpClient(Options options) : options_(std::move(options)) {
  // Must come before Shared, whose constructor already calls into libcurl.
  globalInit();
  shared_ = std::make_shared<Shared>();
}

// Blocks until the answer is complete and throws NetError otherwise. An HTTP error status is no
// exception here: a 404 returns as a normal response with its body.
HttpResponse HttpClient::send(const HttpRequest& request) const {
  const bool post = request.method == "POST";
  if (!post && request.method != "GET") {
    throw NetError(NetError::Case::invalidRequest, "unsupported method " + request.method);
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw NetError(NetError::Case::failed, "could not create a request");
  CURL* c = easy.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    // Append returns the head of the list, or null with the old list untouched, so ownership is
    // given up only after success. Without the release, reset would free the very nodes that
    // `grown` still points to.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) throw NetError(NetError::Case::failed, "out of memory");
    (void)headers.release();
    headers.reset(grown);
  }
  // An empty "Expect:" stops libcurl from waiting for "100 Continue" on
  // larger bodies, which costs a round trip per batch.
  if (curl_slist* grown = curl_slist_append(headers.get(), "Expect:")) {
    (void)headers.release();
    headers.reset(grown);
  }

  if (request.stop.stop_requested()) throw NetError(NetError::Case::cancelled, "the request was cancelled");
  // libcurl keeps plain pointers to sink, errors, the header list and the request body, so all of
  // them must live until the transfer has ended.
  Sink sink{.limit = request.maxResponseBytes};
  char errors[CURL_ERROR_SIZE] = {};
  check(curl_easy_setopt(c, CURLOPT_SHARE, shared_->share));
  check(curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()));
  check(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"));
  // Keeps libcurl from using signals for its timeouts, which would not suit a program with several
  // threads.
  check(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
  // A redirect is handed back as the answer, with its 3xx status.
  check(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L));
  // Credentials in the user's .netrc file are not picked up.
  check(curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)));
  check(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L));
  // The value 2 demands that the certificate's name match the host.
  check(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L));
  if (options_.caFile) check(curl_easy_setopt(c, CURLOPT_CAINFO, options_.caFile->c_str()));
  if (!options_.userAgent.empty()) {
    check(curl_easy_setopt(c, CURLOPT_USERAGENT, options_.userAgent.c_str()));
  }
  check(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count())));
  // Zero means no overall limit to libcurl, not an immediate timeout.
  check(curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count())));
  // Less than 1 byte per second over the stall time ends the transfer, which caseOf reports as
  // timedOut just like the other two limits.
  check(curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L));
  check(curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallTimeout.count())));
  check(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()));
  check(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect));
  check(curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink));
  // libcurl calls the progress function only while this is off.
  check(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L));
  check(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress));
  check(curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink));
  // Refuses at once when the announced length is over the limit; an answer of unannounced length
  // is caught by collect and progress.
  check(curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxResponseBytes)));
  if (request.acceptCompressed) check(curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate"));
  check(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors));
  if (post) {
    check(curl_easy_setopt(c, CURLOPT_POST, 1L));
    // With the size given, the body may contain zero bytes; libcurl would otherwise measure it as
    // a C string.
    check(curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
    check(curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data()));
  } else {
    check(curl_easy_setopt(c, CURLOPT_HTTPGET, 1L));
  }

  // The temporary Transfer is gone after this statement, so the easy handle is detached from its
  // multi handle before it is cleaned up.
  const std::optional<CURLcode> ended = Transfer(c).run(request.stop);
  if (!ended) throw NetError(NetError::Case::cancelled, "the request was cancelled");
  const CURLcode code = *ended;
  // Comes before the general error test: an abort by collect or progress arrives as a write or
  // callback error, which caseOf would turn into `failed`.
  if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED) {
    throw NetError(NetError::Case::responseTooLarge, "the answer exceeded " +
                                                         std::to_string(request.maxResponseBytes) + " bytes");
  }
  if (code != CURLE_OK) {
    // The error buffer holds the more specific text, but libcurl does not fill it for every
    // failure.
    std::string text = errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(code));
    throw NetError(caseOf(code), text);
  }
  HttpResponse response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace zelto
