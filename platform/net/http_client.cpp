// platform/net/http_client.cpp: HttpClient over one libcurl easy handle per request.
#include "platform/net/http_client.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

namespace zelto {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
  std::string body;
  std::size_t limit = 0;
  bool overflow = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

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

void check(CURLcode code) {
  if (code != CURLE_OK) throw NetError(NetError::Case::failed, curl_easy_strerror(code));
}

}  // namespace

// One libcurl share handle: the connection cache, TLS sessions and name
// look-ups of every request of a client, each kind behind its own lock.
struct HttpClient::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Shared() {
    share = curl_share_init();
    if (!share) throw NetError(NetError::Case::failed, "could not create a connection cache");
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    for (curl_lock_data kind : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
      curl_share_setopt(share, CURLSHOPT_SHARE, kind);
    }
  }
  ~Shared() { curl_share_cleanup(share); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  static void lock(CURL*, curl_lock_data kind, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(kind)].lock();
  }
  static void unlock(CURL*, curl_lock_data kind, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(kind)].unlock();
  }
};

void HttpClient::globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::HttpClient(Options options) : options_(std::move(options)) {
  globalInit();
  shared_ = std::make_shared<Shared>();
}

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

  Sink sink{.limit = request.maxResponseBytes};
  char errors[CURL_ERROR_SIZE] = {};
  check(curl_easy_setopt(c, CURLOPT_SHARE, shared_->share));
  check(curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()));
  check(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"));
  check(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
  check(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L));
  check(curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)));
  check(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L));
  check(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L));
  if (options_.caFile) check(curl_easy_setopt(c, CURLOPT_CAINFO, options_.caFile->c_str()));
  if (!options_.userAgent.empty()) {
    check(curl_easy_setopt(c, CURLOPT_USERAGENT, options_.userAgent.c_str()));
  }
  check(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count())));
  check(curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count())));
  check(curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L));
  check(curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallTimeout.count())));
  check(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()));
  check(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect));
  check(curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink));
  check(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors));
  if (post) {
    check(curl_easy_setopt(c, CURLOPT_POST, 1L));
    check(curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
    check(curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data()));
  } else {
    check(curl_easy_setopt(c, CURLOPT_HTTPGET, 1L));
  }

  const CURLcode code = curl_easy_perform(c);
  if (sink.overflow) {
    throw NetError(NetError::Case::responseTooLarge, "the answer exceeded " +
                                                         std::to_string(request.maxResponseBytes) + " bytes");
  }
  if (code != CURLE_OK) {
    std::string text = errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(code));
    throw NetError(caseOf(code), text);
  }
  HttpResponse response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace zelto
