// platform/net/test_support/local_http_server.cpp: blocking asio, one thread per connection.
#include "platform/net/test_support/local_http_server.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <deque>
#include <set>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/socket.h>
#include <zlib.h>
#include <unistd.h>

namespace zelto {

using asio::ip::tcp;

struct LocalHttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::optional<asio::ssl::context> ssl;
  std::thread acceptThread;
  std::vector<std::thread> connections;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::deque<Reply> scripted;
  Reply defaultReply;
  bool holding = false;
  std::uint64_t releases = 0;
  bool stopping = false;
  bool keepOpen = false;
  std::size_t accepted = 0;
  std::size_t sent = 0;
  std::set<int> openSockets;  // connections a stop must wake
  std::vector<Request> requests;

  /// Answers one request; whether the connection stays open for another.
  template <class Stream>
  bool serve(Stream& stream);
  void acceptLoop();
};

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

template <class Stream>
bool readRequest(Stream& stream, LocalHttpServer::Request& out) {
  asio::streambuf buffer;
  asio::error_code ec;
  asio::read_until(stream, buffer, "\r\n\r\n", ec);
  if (ec) return false;
  std::string all(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
  const auto headerEnd = all.find("\r\n\r\n");
  std::istringstream head(all.substr(0, headerEnd));
  std::string line;
  std::getline(head, line);
  std::istringstream first(line);
  first >> out.method >> out.path;
  std::size_t length = 0;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (name == "content-length") length = std::stoul(value);
    out.headers[name] = value;
  }
  out.body = all.substr(headerEnd + 4);
  if (out.body.size() < length) {
    std::string rest(length - out.body.size(), '\0');
    asio::read(stream, asio::buffer(rest), ec);
    if (ec) return false;
    out.body += rest;
  }
  return true;
}

}  // namespace

template <class Stream>
bool LocalHttpServer::Impl::serve(Stream& stream) {
  Request request;
  if (!readRequest(stream, request)) return false;
  Reply reply;
  bool keep = false;
  {
    std::unique_lock lock(mutex);
    requests.push_back(request);
    changed.notify_all();
    if (!scripted.empty()) {
      reply = scripted.front();
      scripted.pop_front();
    } else {
      reply = defaultReply;
    }
    if (holding) {
      const std::uint64_t seen = releases;
      changed.wait(lock, [&] { return stopping || releases != seen; });
    }
    const auto asked = request.headers.find("connection");
    keep = keepOpen && !stopping && (asked == request.headers.end() || lower(asked->second) != "close");
  }
  if (reply.closeWithoutAnswer) return false;
  keep = keep && reply.sendLength;
  std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) text += name + ": " + value + "\r\n";
  if (reply.sendLength) text += "Content-Length: " + std::to_string(reply.body.size() * reply.bodyRepeats) + "\r\n";
  text += std::string("Connection: ") + (keep ? "keep-alive" : "close") + "\r\n\r\n";
  asio::error_code ec;
  if (reply.trickle.count() > 0) {
    text += reply.body;
    for (char byte : text) {
      asio::write(stream, asio::buffer(&byte, 1), ec);
      if (ec) return false;
      std::unique_lock lock(mutex);
      if (changed.wait_for(lock, reply.trickle, [&] { return stopping; })) return false;
    }
  } else {
    asio::write(stream, asio::buffer(text), ec);
    for (std::size_t i = 0; i < reply.bodyRepeats && !ec; ++i) asio::write(stream, asio::buffer(reply.body), ec);
    if (ec) return false;
  }
  {
    std::lock_guard lock(mutex);
    ++sent;
  }
  changed.notify_all();
  return keep;
}

void LocalHttpServer::Impl::acceptLoop() {
  while (true) {
    tcp::socket socket(io);
    asio::error_code ec;
    acceptor.accept(socket, ec);
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      if (!ec) ++accepted;
    }
    if (ec) continue;
    // As web servers do: a reply's last segment leaves without waiting for
    // the client's delayed acknowledgement of the one before.
    socket.set_option(tcp::no_delay(true), ec);
    connections.emplace_back([this, s = std::move(socket)]() mutable {
      const int fd = s.native_handle();
      {
        std::lock_guard lock(mutex);
        openSockets.insert(fd);
      }
      try {
        if (ssl) {
          asio::ssl::stream<tcp::socket&> tls(s, *ssl);
          asio::error_code hs;
          tls.handshake(asio::ssl::stream_base::server, hs);
          if (!hs) {
            while (serve(tls)) {
            }
            asio::error_code ignored;
            tls.shutdown(ignored);
          }
        } else {
          while (serve(s)) {
          }
        }
      } catch (const std::exception&) {
      }
      std::lock_guard lock(mutex);
      openSockets.erase(fd);
      asio::error_code ignored;
      s.shutdown(tcp::socket::shutdown_both, ignored);
    });
  }
}

LocalHttpServer::LocalHttpServer(std::optional<Tls> tls) : impl_(std::make_unique<Impl>()) {
  if (tls) {
    impl_->ssl.emplace(asio::ssl::context::tls_server);
    impl_->ssl->use_certificate_chain_file(tls->certificate.string());
    impl_->ssl->use_private_key_file(tls->privateKey.string(), asio::ssl::context::pem);
  }
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // Connections kept open wait for a next request: end their wait.
    for (int fd : impl_->openSockets) ::shutdown(fd, SHUT_RDWR);
  }
  impl_->changed.notify_all();
  // Wake the blocking accept with one last connection of our own.
  try {
    asio::io_context io;
    tcp::socket poke(io);
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)));
  } catch (const std::exception&) {
  }
  impl_->acceptThread.join();
  for (auto& t : impl_->connections) t.join();
}

std::string LocalHttpServer::url(const std::string& path) const {
  return std::string(impl_->ssl ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void LocalHttpServer::script(std::vector<Reply> replies) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripted.assign(replies.begin(), replies.end());
}

void LocalHttpServer::setDefaultReply(Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaultReply = std::move(reply);
}

std::size_t LocalHttpServer::connectionCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

std::size_t LocalHttpServer::repliesSent() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->sent;
}

void LocalHttpServer::keepConnectionsOpen(bool keep) {
  std::lock_guard lock(impl_->mutex);
  impl_->keepOpen = keep;
}

void LocalHttpServer::hold(bool holding) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->holding = holding;
  }
  if (!holding) release();
}

void LocalHttpServer::release() {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->releases;
  }
  impl_->changed.notify_all();
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t LocalHttpServer::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.size();
}

bool LocalHttpServer::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->requests.size() >= n; });
}

std::string gzippedZeros(std::uint64_t size) {
  constexpr std::uint64_t kMiB = 1u << 20;
  if (size == 0 || size % kMiB != 0) throw std::invalid_argument("gzippedZeros takes whole MiB");
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::vector<unsigned char> zeros(kMiB, 0), out(kMiB);
  // One MiB through the compressor with a full flush, which empties its
  // window: what follows compresses as if it came first.
  auto next = [&](int flush, const unsigned char* in, std::size_t n) {
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, flush) == Z_STREAM_ERROR || z.avail_in != 0) throw std::runtime_error("deflate");
    return std::string(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
  };
  std::string stream = next(Z_FULL_FLUSH, zeros.data(), zeros.size());  // the gzip header and the first MiB
  const std::string repeated = next(Z_FULL_FLUSH, zeros.data(), zeros.size());
  std::string last = next(Z_FINISH, nullptr, 0);
  deflateEnd(&z);
  last.resize(last.size() - 8);  // zlib's trailer counts the 2 MiB it saw; ours counts them all
  stream.reserve(stream.size() + repeated.size() * (size / kMiB - 1) + last.size() + 8);
  for (std::uint64_t i = 1; i < size / kMiB; ++i) stream += repeated;
  stream += last;
  const uLong crcOfMiB = crc32(0, zeros.data(), static_cast<uInt>(kMiB));
  uLong crc = crcOfMiB;
  for (std::uint64_t i = 1; i < size / kMiB; ++i) crc = crc32_combine(crc, crcOfMiB, static_cast<z_off_t>(kMiB));
  for (std::uint64_t v : {static_cast<std::uint64_t>(crc), size & 0xFFFFFFFFu}) {
    for (int b = 0; b < 4; ++b) stream += static_cast<char>((v >> (8 * b)) & 0xFF);
  }
  return stream;
}

std::string runCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("could not run " + command);
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

LocalHttpServer::Tls makeTestCertificate(const std::filesystem::path& folder) {
  LocalHttpServer::Tls tls{folder / "cert.pem", folder / "key.pem"};
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                              "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                              tls.privateKey.string() + "' -out '" + tls.certificate.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
  return tls;
}

std::string jq(const std::string& filter, const std::string& json) {
  char name[] = "/tmp/zelto-jq-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  {
    std::ofstream out(name, std::ios::binary);
    out << json;
  }
  std::string result = runCommand("jq -c '" + filter + "' '" + std::string(name) + "' 2>&1");
  std::remove(name);
  if (!result.empty() && result.back() == '\n') result.pop_back();
  return result;
}

}  // namespace zelto
