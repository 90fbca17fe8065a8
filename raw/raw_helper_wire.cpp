/*
 * Turns requests and replies into flat byte messages and back, and moves them, with at most one
 * descriptor, over the socket. A sender fills a Writer through the `put` functions and hands its
 * bytes to sendMessage; the receiver wraps what receiveMessage returns in a Reader and calls the
 * matching getters. Messages carry no field tags, so each `put` and its getter must name the same
 * fields in the same order. The getters for results leave the Reader just behind their own fields,
 * so that more can follow.
 */
#include "raw/raw_helper_wire.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/core/unicode.h"

namespace zelto::RawHelperWire {
namespace {

constexpr std::int64_t kMaxSide = std::int64_t{1} << 20;  // pixels

void expect(bool condition, const char* what) {
  if (!condition) throw WireError(what);
}

std::int64_t side(Reader& r) {
  const std::int64_t v = r.i64();
  expect(v >= 0 && v <= kMaxSide, "image side out of range");
  return v;
}

std::int64_t orientation(Reader& r) {
  const std::int64_t v = r.i64();
  expect(v >= 1 && v <= 8, "orientation out of range");
  return v;
}

// A name or message: held to `limit` bytes (a longer one is no reply LibRaw
// could have given) and cleared of control characters, which a file may hold.
std::string plainText(Reader& r, std::size_t limit) {
  const std::string text = r.text();
  expect(text.size() <= limit, "text longer than allowed");
  return repairedPlainText(text);
}

// A measured value that is not finite, negative or beyond `most` reads as
// unknown (0): LibRaw computes such from a crafted file's fields.
float measured(Reader& r, float most) {
  const float v = r.f32();
  return std::isfinite(v) && v >= 0 && v <= most ? v : 0.0f;
}

// Levels and colour values: finite and within `most` either side, or the
// mosaic cannot be rendered.
void expectFinite(const std::vector<float>& values, float most, const char* what) {
  for (float v : values) expect(std::isfinite(v) && std::fabs(v) <= most, what);
}

template <typename T>
void expectCount(const std::vector<T>& v, std::size_t a, std::size_t b, const char* what) {
  expect(v.size() == a || v.size() == b, what);
}

}  // namespace

// Lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04 03 02 01, and
// Reader::u32 shifts the bytes back the same way.
void Writer::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::u64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::f32(float v) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  u32(bits);
}

void Writer::text(std::string_view v) {
  u32(static_cast<std::uint32_t>(v.size()));
  bytes_.insert(bytes_.end(), v.begin(), v.end());
}

void Writer::u8s(const std::vector<std::uint8_t>& v) {
  u32(static_cast<std::uint32_t>(v.size()));
  bytes_.insert(bytes_.end(), v.begin(), v.end());
}

void Writer::f32s(const std::vector<float>& v) {
  u32(static_cast<std::uint32_t>(v.size()));
  for (float f : v) f32(f);
}

// Every read passes through here before a byte is touched. Comparing with the bytes left avoids a
// sum that could wrap: with 10 bytes and `at_` at 6, take(5) throws as 5 > 4, and `at_` stays put.
// The span points into the caller's buffer, which must outlive the Reader.
std::span<const std::uint8_t> Reader::take(std::size_t n) {
  expect(n <= bytes_.size() - at_, "message cut short");
  const auto out = bytes_.subspan(at_, n);
  at_ += n;
  return out;
}

std::uint8_t Reader::u8() { return take(1)[0]; }

std::uint32_t Reader::u32() {
  const auto b = take(4);
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{b[i]} << (8 * i);
  return v;
}

std::uint64_t Reader::u64() {
  const auto b = take(8);
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{b[i]} << (8 * i);
  return v;
}

float Reader::f32() {
  const std::uint32_t bits = u32();
  float v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string Reader::text() {
  const auto b = take(u32());
  return std::string(b.begin(), b.end());
}

std::vector<std::uint8_t> Reader::u8s() {
  const auto b = take(u32());
  return {b.begin(), b.end()};
}

std::vector<float> Reader::f32s() {
  const std::uint32_t n = u32();
  // Checked before the vector is sized, or a false count could ask for nearly 16 GiB. Dividing the
  // bytes left keeps the test exact: n * 4 in 32 bits would wrap, and n = 0x40000001 would pass as
  // 4 bytes.
  expect(n <= (bytes_.size() - at_) / 4, "message cut short");
  std::vector<float> out(n);
  for (float& f : out) f = f32();
  return out;
}

void Reader::finish() const { expect(at_ == bytes_.size(), "bytes left over in a message"); }

void put(Writer& w, const Request& request) {
  w.u8(static_cast<std::uint8_t>(request.op));
  w.u64(request.number);
  w.i64(request.minLongEdge);
}

Request getRequest(Reader& r) {
  Request request;
  request.op = static_cast<Operation>(r.u8());
  request.number = r.u64();
  request.minLongEdge = r.i64();
  r.finish();
  return request;
}

void putReplyHead(Writer& w, Status status, std::uint64_t number) {
  w.u8(static_cast<std::uint8_t>(status));
  w.u64(number);
}

Status getReplyHead(Reader& r, std::uint64_t number) {
  const std::uint8_t status = r.u8();
  // readError is the highest Status, so a status added after it needs this bound moved as well.
  expect(status <= static_cast<std::uint8_t>(Status::readError), "unknown status");
  expect(r.u64() == number, "a reply to another request");
  return static_cast<Status>(status);
}

void put(Writer& w, const RawMetadata& m) {
  w.text(m.make);
  w.text(m.model);
  w.text(m.lens);
  w.f32(m.iso);
  w.f32(m.shutter);
  w.f32(m.aperture);
  w.f32(m.focalLength);
  // The flag is needed because 0 seconds is itself a date (1970). Both fields are written even
  // without a date, which keeps the layout fixed; getMetadata likewise reads the seconds before it
  // looks at the flag. Fractions of a second are dropped.
  w.u8(m.captureDate.has_value());
  w.i64(m.captureDate ? std::chrono::duration_cast<std::chrono::seconds>(
                            m.captureDate->time_since_epoch()).count()
                      : 0);
  w.i64(m.width);
  w.i64(m.height);
  w.i64(m.orientation);
}

RawMetadata getMetadata(Reader& r) {
  RawMetadata m;
  m.make = plainText(r, kMaxNameBytes);
  m.model = plainText(r, kMaxNameBytes);
  m.lens = plainText(r, kMaxNameBytes);
  m.iso = measured(r, 1e8f);
  m.shutter = measured(r, 1e6f);      // seconds: a day's exposure and more
  m.aperture = measured(r, 1e4f);
  m.focalLength = measured(r, 1e5f);  // millimetres: telescopes included
  const bool dated = r.u8() != 0;
  const std::int64_t seconds = r.i64();
  if (dated) m.captureDate = timeFromUnixSeconds(seconds);
  m.width = side(r);
  m.height = side(r);
  m.orientation = orientation(r);
  return m;
}

void put(Writer& w, const EmbeddedPreview& p) {
  w.u8(p.format == EmbeddedPreview::Format::jpeg ? 0 : 1);
  w.i64(p.width);
  w.i64(p.height);
  w.i64(p.orientation);
}

EmbeddedPreview getPreview(Reader& r) {
  EmbeddedPreview p;
  const std::uint8_t format = r.u8();
  expect(format <= 1, "unknown preview format");
  p.format = format == 0 ? EmbeddedPreview::Format::jpeg : EmbeddedPreview::Format::bitmap;
  p.width = side(r);
  p.height = side(r);
  p.orientation = orientation(r);
  return p;
}

void put(Writer& w, const RawMosaic& m) {
  w.u8(m.isBayer);
  w.u8(!m.pattern ? 0 : *m.pattern == RawMosaic::Pattern::bayer ? 1 : 2);
  w.u8s(m.cfa6);
  w.f32s(m.blackLevel6);
  w.i64(m.width);
  w.i64(m.height);
  w.u8s(m.cfa);
  w.u8s(m.libRawCFA);
  w.f32s(m.blackLevel);
  w.f32(m.whiteLevel);
  w.f32(m.nominalWhiteLevel);
  w.f32s(m.cameraMultipliers);
  w.f32s(m.cameraToSRGB);
  w.f32s(m.xyzToCamera);
  w.i64(m.orientation);
  w.text(m.make);
  w.text(m.model);
  w.f32(m.baselineExposure);
  w.text(m.damage);
}

// Reads the fields in the order `put` wrote them and leaves the checks on arrays until all are in:
// value ranges, then sizes, then what the pattern demands. A failure throws, so the caller gets a
// whole mosaic or none.
RawMosaic getMosaic(Reader& r) {
  RawMosaic m;
  m.isBayer = r.u8() != 0;
  const std::uint8_t pattern = r.u8();
  expect(pattern <= 2, "unknown mosaic pattern");
  if (pattern != 0) m.pattern = pattern == 1 ? RawMosaic::Pattern::bayer : RawMosaic::Pattern::xtrans;
  // The flag must be set for pattern 1 and clear for 0 and 2: isBayer 1 with pattern 0 is refused,
  // while isBayer 0 with pattern 0 passes and leaves `m.pattern` empty.
  expect(m.isBayer == (pattern == 1), "mosaic pattern and Bayer flag disagree");
  m.cfa6 = r.u8s();
  m.blackLevel6 = r.f32s();
  m.width = side(r);
  m.height = side(r);
  m.cfa = r.u8s();
  m.libRawCFA = r.u8s();
  m.blackLevel = r.f32s();
  m.whiteLevel = r.f32();
  m.nominalWhiteLevel = r.f32();
  m.cameraMultipliers = r.f32s();
  m.cameraToSRGB = r.f32s();
  m.xyzToCamera = r.f32s();
  m.orientation = orientation(r);
  m.make = plainText(r, kMaxNameBytes);
  m.model = plainText(r, kMaxNameBytes);
  m.baselineExposure = r.f32();
  m.damage = plainText(r, kMaxErrorBytes);
  expectFinite(m.blackLevel6, 65535.0f, "black level out of range");
  expectFinite(m.blackLevel, 65535.0f, "black level out of range");
  expectFinite({m.whiteLevel, m.nominalWhiteLevel}, 65535.0f, "white level out of range");
  expectFinite(m.cameraMultipliers, 1e9f, "multiplier out of range");
  expectFinite(m.cameraToSRGB, 1e9f, "matrix entry out of range");
  expectFinite(m.xyzToCamera, 1e9f, "matrix entry out of range");
  expect(std::isfinite(m.baselineExposure) && std::fabs(m.baselineExposure) <= 16.0f, "baseline exposure out of range");
  expectCount(m.cfa6, 0, 36, "X-Trans pattern size");
  expectCount(m.blackLevel6, 0, 36, "X-Trans black level size");
  expectCount(m.cfa, 0, 4, "Bayer pattern size");
  expectCount(m.libRawCFA, 0, 4, "Bayer pattern size");
  expectCount(m.blackLevel, 0, 4, "Bayer black level size");
  expectCount(m.cameraMultipliers, 0, 4, "multiplier count");
  expectCount(m.cameraToSRGB, 0, 9, "matrix size");
  expectCount(m.xyzToCamera, 0, 9, "matrix size");
  for (std::uint8_t c : m.cfa) expect(c <= 2, "colour index out of range");
  for (std::uint8_t c : m.libRawCFA) expect(c <= 3, "colour index out of range");
  for (std::uint8_t c : m.cfa6) expect(c <= 2, "colour index out of range");
  if (m.pattern) {
    // A Bayer pattern repeats every 2 x 2 cells and X-Trans every 6 x 6, hence 4 or 36 colours and
    // black levels. A Bayer reply with an empty `cfa` passed the size check above (0 or 4) but
    // stops here. Without a pattern the arrays may stay empty.
    const std::size_t cells = *m.pattern == RawMosaic::Pattern::bayer ? 4 : 36;
    expect((cells == 4 ? m.cfa.size() : m.cfa6.size()) == cells, "pattern without its colours");
    expect((cells == 4 ? m.blackLevel.size() : m.blackLevel6.size()) == cells,
           "pattern without its black levels");
    expect(cells != 4 || m.libRawCFA.size() == 4, "pattern without its colours");
    expect(m.cameraMultipliers.size() == 4 && m.cameraToSRGB.size() == 9 && m.xyzToCamera.size() == 9,
           "pattern without its colour data");
  }
  return m;
}

void put(Writer& w, const DecodedImage& d) {
  w.i64(d.width);
  w.i64(d.height);
}

DecodedImage getDecoded(Reader& r) {
  DecodedImage d;
  d.width = side(r);
  d.height = side(r);
  return d;
}

void put(Writer& w, const RawError& e) {
  w.u8(static_cast<std::uint8_t>(e.kase));
  w.i32(e.code);
  w.text(e.message);
}

RawError getError(Reader& r) {
  // Read into locals one by one: as arguments of the constructor the reads could run in any order,
  // and the fields would get mixed up.
  const std::uint8_t kase = r.u8();
  expect(kase <= static_cast<std::uint8_t>(RawError::Case::noPreview), "unknown error case");
  const std::int32_t code = r.i32();
  std::string message = plainText(r, kMaxErrorBytes);
  return RawError(static_cast<RawError::Case>(kase), code, std::move(message), {});
}

// `fd` is only lent: the kernel gives the receiver a descriptor of its own, and the caller still
// owns this one. `bytes` should not be empty, as receiveMessage takes a length of 0 for a closed
// peer.
bool sendMessage(int socket, std::span<const std::uint8_t> bytes, int fd) {
  iovec iov{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  ssize_t sent = 0;
  do {
    sent = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(bytes.size());
}

namespace {

using SpinClock = std::chrono::steady_clock;

// This thread's processor time.
SpinClock::duration threadTime() {
  // This clock generally takes a real system call, so the filter in raw/raw_helper_sandbox.cpp has
  // to keep clock_gettime for a helper that spins.
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// A spinning thread that lost its processor for this long shares it with
// other work, and then spinning only delays it: a thread that sleeps is
// run again as soon as its message wakes it, one that spins waits for the
// other work's turn to end. It then sleeps at once, and spins no more for
// a while.
constexpr auto kLostProcessor = std::chrono::microseconds(300);
constexpr auto kSleepAfterLosing = std::chrono::milliseconds(100);

}  // namespace

// `ready` may have effects, as receiveMessage's does: it takes the message. So it is not called
// again once it has returned true. With no time to spin it is not called at all, and false then
// says nothing about whether a message is there.
bool spinUntil(std::chrono::microseconds spin, const std::function<bool()>& ready) {
  thread_local SpinClock::time_point noSpinUntil{};
  if (spin.count() <= 0) return false;
  const auto start = SpinClock::now();
  if (start < noSpinUntil) return ready();
  const auto ran = threadTime();
  for (auto now = start; now < start + spin; now = SpinClock::now()) {
    if (ready()) return true;
    // Elapsed time less processor time is time spent off the processor: 450 µs elapsed with 100 µs
    // run leaves 350, over the 300 allowed, and ends the spin. A thread that ran throughout stays
    // near 0.
    if ((now - start) - (threadTime() - ran) > kLostProcessor) {
      noSpinUntil = now + kSleepAfterLosing;
      break;
    }
  }
  return ready();
}

std::optional<Message> receiveMessage(int socket, std::chrono::microseconds spin, ReceiveFault* fault) {
  Message out;
  // Received into room left uninitialised (clearing it would cost more than
  // the message), then copied at its own size.
  const std::unique_ptr<std::uint8_t[]> room(new std::uint8_t[kMaxMessage]);
  iovec iov{room.get(), kMaxMessage};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // Room for four descriptors where one is allowed, so that a second is seen and closed rather
  // than cut off. Zeroed because the loop over the headers also runs after a failed receive, and
  // then finds a blank header that it skips.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t got = -1;
  const auto receive = [&](int flags) {
    do {
      // recvmsg overwrites the length and the flags, so both are reset before every try.
      msg.msg_controllen = sizeof control;
      msg.msg_flags = 0;
      got = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC | flags);
    } while (got < 0 && errno == EINTR);
    // True means there is an outcome, not that there is a message: a closed peer (0) or another
    // error also ends the spin and is sorted out below. Only EAGAIN keeps it going.
    return got >= 0 || errno != EAGAIN;
  };
  if (!spinUntil(spin, [&] { return receive(MSG_DONTWAIT); })) receive(0);
  // Every descriptor that came is taken, so none leaks when the message is
  // refused; only a single one is accepted.
  int fds = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < n; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (fds++ == 0) {
        out.fd = fd;
      } else {
        ::close(fd);
      }
    }
  }
  // MSG_TRUNC means the message was larger than kMaxMessage, MSG_CTRUNC that its control data did
  // not fit `control`. Either way the rest is lost, so what did arrive is refused.
  const bool whole = got > 0 && (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 && fds <= 1;
  if (!whole) {
    // Message closes nothing by itself, so the descriptor of a refused message is closed here; on
    // success it passes to the caller.
    if (out.fd >= 0) ::close(out.fd);
    if (fault) {
      *fault = got <= 0                           ? ReceiveFault::gone
               : (msg.msg_flags & MSG_TRUNC) != 0 ? ReceiveFault::tooLarge
                                                  : ReceiveFault::descriptors;
    }
    return std::nullopt;
  }
  out.bytes.assign(room.get(), room.get() + got);
  return out;
}

}  // namespace zelto::RawHelperWire
