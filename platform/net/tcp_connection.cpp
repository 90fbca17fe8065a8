/*
 * Turns asio's asynchronous operations into blocking calls. Connecting, accepting and leftover
 * writes are posted to a strand, and the caller waits on a `Once` that the completion handler, or
 * a timer where there is one, decides. Reads and the first attempt at a write go straight to the
 * descriptor on the caller's thread, under a mutex shared with closing. Handlers hold the shared
 * `State`, so it outlives the connection or listener object until the last of them has run. A
 * connection's `cancelled` flag is set before its socket is closed, and is never cleared.
 */
#include "platform/net/tcp_connection.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <asio.hpp>

#include "platform/net/once.h"

namespace zelto {

namespace {

/// The io_context every connection's strand runs on, with two threads of
/// its own: the handlers only move bytes and decide Once races.
class NetContext {
 public:
  static NetContext& shared() {
    static NetContext* context = new NetContext();  // lives to process exit: handlers may outlive statics
    return *context;
  }
  asio::io_context& io() { return io_; }

 private:
  // The work guard keeps `run` from returning while nothing is pending. It is built from `io_`, so
  // it must stay declared after it. With two threads, handlers of different connections can run at
  // the same time; only a strand keeps those of one connection apart.
  NetContext() : guard_(io_.get_executor()) {
    for (int i = 0; i < 2; ++i) std::thread([this] { io_.run(); }).detach();
  }
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
};

using Strand = asio::strand<asio::io_context::executor_type>;

asio::steady_timer::duration seconds(double s) {
  if (s < 0) s = 0;
  // The cap keeps the conversion to the clock's integer ticks from overflowing: 1e7 s is 1e16 ns,
  // well within 64 bits. A negative time becomes 0, due at once.
  if (s > 1e7) s = 1e7;
  return std::chrono::duration_cast<asio::steady_timer::duration>(std::chrono::duration<double>(s));
}

TcpError fromErrorCode(const asio::error_code& ec) {
  // Closing a socket aborts its pending operations, so a local cancel and the peer's end of stream
  // both read as closed.
  if (ec == asio::error::eof || ec == asio::error::operation_aborted) return TcpError::closed();
  // Only system errors carry an errno value. Others, such as a host name that is not found, get
  // code 0 and so no symbol.
  if (ec.category() == asio::system_category()) return TcpError::network(ec.value(), ec.message());
  return TcpError::network(0, ec.message());
}

template <class T>
std::exception_ptr failure(T error) {
  return std::make_exception_ptr(std::move(error));
}

void setOption(asio::ip::tcp::socket& socket, int level, int name, int value) {
  ::setsockopt(socket.native_handle(), level, name, &value, sizeof value);
}

}  // namespace

TcpError::TcpError(Case c, std::string text) : Error(text), kase(c) {}

TcpError TcpError::timeout(std::string activity) {
  // The text is built before `activity` is moved from; "connecting" gives "timed out connecting".
  TcpError e(Case::timeout, "timed out " + activity);
  e.activity = std::move(activity);
  return e;
}

TcpError TcpError::network(int code, std::string description) {
  TcpError e(Case::network, description);
  e.code = code;
  if (code != 0) {
    const char* name = strerrorname_np(code);
    // The name lookup gives null for a number it does not know; the symbol is then "E" and the
    // number, such as "E9999".
    e.symbol = name ? name : "E" + std::to_string(code);
  }
  e.description = std::move(description);
  return e;
}

TcpError TcpError::closed() { return TcpError(Case::closed, "the connection was closed"); }

struct TcpConnection::State {
  explicit State(std::string l)
      : label(std::move(l)),
        strand(asio::make_strand(NetContext::shared().io())),
        socket(strand),
        resolver(strand),
        timer(strand) {}

  std::string label;
  std::string host;
  std::uint16_t port = 0;
  TcpOptions options;
  // Must stay declared before the socket, resolver and timer, which are constructed from it so
  // that their handlers run one at a time.
  Strand strand;
  asio::ip::tcp::socket socket;
  asio::ip::tcp::resolver resolver;
  asio::steady_timer timer;
  std::atomic<bool> cancelled{false};
  // Guards the descriptor between the caller's reads and writes and closing.
  std::mutex descriptorMutex;
  // Readable once the connection is cancelled: ends a reader's poll.
  int wakeFD = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

  ~State() {
    // Closed only with the state, not in `closeNow`, because a reader may still be polling it
    // then.
    if (wakeFD >= 0) ::close(wakeFD);
  }

  void wake() const {
    const std::uint64_t one = 1;
    // Nothing reads the counter back, so the descriptor stays readable and later polls return at
    // once too.
    if (wakeFD >= 0) (void)!::write(wakeFD, &one, sizeof one);
  }

  /// On the strand: closes everything; pending handlers complete aborted.
  void closeNow() {
    // Holding the lock keeps the descriptor from being closed in the middle of a caller's recv or
    // send, when its number could already belong to another open file.
    std::lock_guard lock(descriptorMutex);
    wake();
    asio::error_code ignored;
    resolver.cancel();
    timer.cancel();
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  void applyOptions() {
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(options.noDelay), ignored);
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    setOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, options.keepAliveIdleSeconds);
    setOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, options.keepAliveIntervalSeconds);
    setOption(socket, IPPROTO_TCP, TCP_KEEPCNT, options.keepAliveCount);
  }
};

TcpConnection::TcpConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}

TcpConnection::~TcpConnection() { cancel(); }

std::shared_ptr<TcpConnection> TcpConnection::outgoing(std::string host, std::uint16_t port, std::string label,
                                                       TcpOptions options) {
  auto state = std::make_shared<State>(std::move(label));
  state->host = std::move(host);
  state->port = port;
  state->options = options;
  return std::shared_ptr<TcpConnection>(new TcpConnection(state));
}

const std::string& TcpConnection::label() const { return state_->label; }

bool TcpConnection::isCancelled() const { return state_->cancelled; }

void TcpConnection::cancel() {
  // Only the first call posts the closing. A failed start has set the flag as well, so the
  // destructor then adds nothing.
  if (state_->cancelled.exchange(true)) return;
  // Signalled from the caller's thread, so a waiting reader ends without the strand having to run
  // first.
  state_->wake();
  asio::post(state_->strand, [s = state_] { s->closeNow(); });
}

void TcpConnection::start(double timeout) {
  if (state_->cancelled) throw TcpError::closed();
  auto once = std::make_shared<Once<bool>>();
  auto s = state_;
  // The shorter limit wins and decides the error. With a connect limit of 10 s, a timeout of 8
  // waits 8 s and throws timeout("connecting"); a timeout of 30 waits 10 s and throws network with
  // ETIMEDOUT.
  const double limit = std::min(timeout, std::chrono::duration<double>(s->options.connectLimit).count());
  const bool ownLimit = limit < timeout;
  asio::post(s->strand, [s, once, limit, ownLimit] {
    // Armed before resolving, so one limit covers the name lookup and the connect together.
    s->timer.expires_after(seconds(limit));
    s->timer.async_wait([s, once, ownLimit](const asio::error_code& ec) {
      if (ec) return;
      // The system's own connect limit reads as a TCP time-out, the caller's as "connecting".
      auto error = ownLimit ? failure(TcpError::network(ETIMEDOUT, std::strerror(ETIMEDOUT)))
                            : failure(TcpError::timeout("connecting"));
      // An expiry already queued when the connect completes still runs without an error code. It
      // then loses here and must not close the live connection.
      if (once->fail(error)) {
        s->cancelled = true;
        s->closeNow();
      }
    });
    s->resolver.async_resolve(
        s->host, std::to_string(s->port), asio::ip::resolver_base::numeric_service,
        [s, once](const asio::error_code& ec, asio::ip::tcp::resolver::results_type results) {
          if (ec) {
            s->timer.cancel();
            if (once->fail(failure(fromErrorCode(ec)))) {
              s->cancelled = true;
              s->closeNow();
            }
            return;
          }
          // Tries the resolved addresses in turn; the handler sees an error only when none of them
          // connected.
          asio::async_connect(s->socket, results, [s, once](const asio::error_code& cec, const auto&) {
            s->timer.cancel();
            if (cec) {
              if (once->fail(failure(fromErrorCode(cec)))) {
                s->cancelled = true;
                s->closeNow();
              }
              return;
            }
            // Set before the caller is released, so its first send already goes out under these
            // options.
            s->applyOptions();
            once->resume(true);
          });
        });
  });
  try {
    once->wait();
  } catch (const TcpError&) {
    // Needed although the handlers set the flag too: `fail` releases this thread before the
    // handler reaches its next line, and `isCancelled` must be true once the exception is out.
    state_->cancelled = true;  // a failed start ends the connection (the strand closes it)
    throw;
  }
}

void TcpConnection::send(std::span<const std::uint8_t> bytes, bool more) {
  if (state_->cancelled) throw TcpError::closed();
  // What the socket takes at once is written on the caller's thread, like
  // the reads; the rest (a full send buffer) waits on the strand.
  {
    std::lock_guard lock(state_->descriptorMutex);
    if (state_->socket.is_open()) {
      while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which
        // would by default end the process.
        const ssize_t n = ::send(state_->socket.native_handle(), bytes.data(), bytes.size(),
                                 MSG_DONTWAIT | MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        // Leaves on a real error as well as on a full buffer; the write on the strand then meets
        // the error and reports it.
        if (n <= 0) break;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
      }
    }
  }
  if (bytes.empty()) return;
  auto once = std::make_shared<Once<bool>>();
  auto s = state_;
  // The caller blocks until the write handler has run, so its bytes outlive the write.
  asio::post(s->strand, [s, once, bytes] {
    asio::async_write(s->socket, asio::buffer(bytes.data(), bytes.size()),
                      [once](const asio::error_code& ec, std::size_t) {
                        if (ec) {
                          once->fail(failure(fromErrorCode(ec)));
                        } else {
                          once->resume(true);
                        }
                      });
  });
  // No timer runs here. A peer that stops reading holds the caller until `cancel` closes the
  // socket, which aborts the write as closed.
  once->wait();
}

std::vector<std::uint8_t> TcpConnection::receive(double timeout, const std::string& activity) {
  // Allocated once per thread and reused, so each call allocates only what arrived: 4 bytes
  // received give a vector of 4.
  thread_local std::vector<std::uint8_t> scratch(maxReceive);
  const std::size_t n = receiveInto(scratch, timeout, activity);
  return std::vector<std::uint8_t>(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
}

std::size_t TcpConnection::receiveInto(std::span<std::uint8_t> into, double timeout, const std::string& activity) {
  // Reads run on the caller's thread: what has arrived is taken at once,
  // and a wait for more is a poll(2) on the socket and the connection's
  // wake-up descriptor, which `cancel` signals. A bulk transfer so costs no
  // hand-over between threads per read (bench/tether/ptpip_bench).
  if (into.empty()) throw std::invalid_argument("a receive needs room for at least one byte");
  into = into.first(std::min(into.size(), maxReceive));
  // Fixed once, outside the loop, so wake-ups that bring no data do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + seconds(timeout);
  for (;;) {
    int fd = -1;
    {
      std::lock_guard lock(state_->descriptorMutex);
      if (state_->cancelled || !state_->socket.is_open()) throw TcpError::closed();
      fd = state_->socket.native_handle();
      const ssize_t n = ::recv(fd, into.data(), into.size(), MSG_DONTWAIT);
      if (n > 0) return static_cast<std::size_t>(n);
      // Zero means the peer ended its stream. An empty buffer would give zero too, which is why it
      // is refused above.
      if (n == 0) throw TcpError::closed();
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) throw TcpError::network(errno, std::strerror(errno));
    }
    // Checked after the read, so data already there is returned even with a timeout of 0. Rounding
    // up turns 0.4 ms left into 1 ms rather than an early time-out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      cancel();  // one time-out ends the connection
      throw TcpError::timeout(activity);
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {state_->wakeFD, POLLIN, 0}};
    // Polls without the lock, so closing need not wait for it. The longest wait, 1e10 ms, does not
    // fit an int; it is cut to 1 << 30 ms, about 12 days, and the loop polls again until the
    // deadline.
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
    if (ready > 0 && (fds[1].revents & POLLIN)) throw TcpError::closed();
  }
}

struct TcpListener::State {
  State() : strand(asio::make_strand(NetContext::shared().io())), acceptor(strand), timer(strand) {}
  Strand strand;
  asio::ip::tcp::acceptor acceptor;
  asio::steady_timer timer;
  std::atomic<bool> closed{false};
  // Read once when listening starts: the acceptor itself belongs to the
  // strand, which may be closing it while another thread asks.
  std::uint16_t port = 0;
};

TcpListener::TcpListener(std::uint16_t port) : state_(std::make_shared<State>()) {
  asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  state_->acceptor.open(endpoint.protocol());
  // Has to be set before `bind` to have any effect on it.
  state_->acceptor.set_option(asio::socket_base::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  // Asked after binding, because port 0 lets the system choose the real number.
  state_->port = state_->acceptor.local_endpoint().port();
}

TcpListener::~TcpListener() { close(); }

std::uint16_t TcpListener::port() const {
  if (state_->closed) throw TcpError::closed();
  return state_->port;
}

void TcpListener::close() {
  if (state_->closed.exchange(true)) return;
  asio::post(state_->strand, [s = state_] {
    asio::error_code ignored;
    s->timer.cancel();
    // Aborts a pending accept, whose handler turns the abort into closed for the waiting caller.
    s->acceptor.close(ignored);
  });
}

std::shared_ptr<TcpConnection> TcpListener::accept(double timeout, const std::string& label) {
  if (state_->closed) throw TcpError::closed();
  auto connection = std::make_shared<TcpConnection::State>(label);
  auto once = std::make_shared<Once<bool>>();
  auto s = state_;
  asio::post(s->strand, [s, once, connection, timeout] {
    s->timer.expires_after(seconds(timeout));
    s->timer.async_wait([s, once](const asio::error_code& ec) {
      if (ec) return;
      // Cancels only the pending accept; the listener stays open for the next call.
      if (once->fail(failure(TcpError::timeout("accepting")))) s->acceptor.cancel();
    });
    s->acceptor.async_accept(connection->socket, [s, once, connection](const asio::error_code& ec) {
      s->timer.cancel();
      if (ec) {
        once->fail(failure(fromErrorCode(ec)));
        return;
      }
      // The new socket belongs to its own connection's strand, not to the listener's, so its
      // options are set there before the caller gets it.
      asio::post(connection->strand, [connection, once] {
        connection->applyOptions();
        once->resume(true);
      });
    });
  });
  once->wait();
  return std::shared_ptr<TcpConnection>(new TcpConnection(connection));
}

}  // namespace zelto
