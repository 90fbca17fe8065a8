// raw/testing/fake_raw_helper.cpp: a RAW helper that speaks the helper's
// wire (raw/raw_helper_wire.h) and misbehaves as each file asks, so that
// tests can check what the application believes of a helper's replies.
//
// Started by a RawHelperPool whose Options::helper names it, it answers
// each request after the first line of the file it was handed, which is
// "FAKE-RAW-HELPER:" and one of:
//   metadata                 a well-formed metadata reply: make "Fake", 32 × 24
//   surplus                  that reply with make "STALE", sent twice
//   hostile-numbers          ISO NaN, shutter +inf, aperture -inf, focal length
//                            NaN, make and lens holding ESC, BEL and a bidi override
//   long-make                a make of 60,015 bytes holding ESC and BEL
//   date:<seconds>           metadata dated <seconds> after 1970 (UTC)
//   other-number             a reply bearing the number of another request
//   claim:<width>x<height>   a mosaic of that size whose samples are nowhere:
//                            not in this process's memory, and asked for
//                            through the pipe, the helper ends instead
//   oversize                 a reply of 70,000 bytes
//   hang                     never answers (as a stopped process)
//   die                      ends with SIGKILL, as a kill -9 from outside would
//   die-once:<marker>        dies unless <marker> exists, which it creates
//                            first; then answers as `metadata`
//   stop-once:<marker>       stops itself (SIGSTOP) the same way
//   samples:<n>              a decode reply of a 2 × 2 image with n samples a pixel
// A decode request of a "metadata" or "die-once" file gets a 2 × 2 RGB image.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <limits>
#include <optional>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "raw/raw_helper_wire.h"
#include "raw/testing/sample_metadata.h"

namespace {

using namespace zelto;
using namespace zelto::RawHelperWire;

constexpr std::string_view kMark = "FAKE-RAW-HELPER:";

// The behaviour the file names.
std::string behaviourOf(int fd) {
  char head[512] = {};
  const ssize_t n = ::pread(fd, head, sizeof head - 1, 0);
  std::string_view text(head, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (!text.starts_with(kMark)) return {};
  text.remove_prefix(kMark.size());
  return std::string(text.substr(0, text.find('\n')));
}

RawMetadata fakeMetadata() {
  RawMetadata m = raw_test::sampleMetadata();
  m.make = "Fake";
  m.width = 32;
  m.height = 24;
  return m;
}

void send(const Writer& w) { (void)sendMessage(kSocketFd, w.bytes()); }

// The metadata fields as the wire lays them out, written here rather than
// by put() so that the date can be any number of seconds.
void sendMetadata(std::uint64_t number, const RawMetadata& m, std::optional<std::int64_t> seconds = {}) {
  Writer w;
  putReplyHead(w, Status::ok, number);
  w.text(m.make);
  w.text(m.model);
  w.text(m.lens);
  for (float v : {m.iso, m.shutter, m.aperture, m.focalLength}) w.f32(v);
  w.u8(seconds.has_value());
  w.i64(seconds.value_or(0));
  w.i64(m.width);
  w.i64(m.height);
  w.i64(m.orientation);
  w.u64(0);  // no bulk bytes
  w.u8(0);
  w.u64(0);
  send(w);
}

// A reply whose bulk bytes are `bytes` at `address` of this process.
void sendWithBulk(Writer& w, std::span<const std::uint8_t> bulk, std::uint64_t claimed, bool backed) {
  w.u64(claimed);
  w.u8(0);
  w.u64(backed ? reinterpret_cast<std::uintptr_t>(bulk.data()) : 0);
  send(w);
  std::optional<Message> word = receiveMessage(kSocketFd);
  if (word && word->bytes.size() == 1 && word->bytes[0] == kSendThroughPipe) {
    if (!backed) ::_exit(3);  // nothing to send
    (void)::write(kBulkFd, bulk.data(), bulk.size());
    word = receiveMessage(kSocketFd);
  }
}

void sendDecoded(std::uint64_t number, std::size_t perPixel = 3) {
  const std::vector<std::uint16_t> samples(2 * 2 * perPixel, 1000);
  DecodedImage d;
  d.width = d.height = 2;
  Writer w;
  putReplyHead(w, Status::ok, number);
  put(w, d);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2);
  sendWithBulk(w, bytes, bytes.size(), true);
}

void sendClaim(std::uint64_t number, std::string_view size) {
  RawMosaic m({.isBayer = true, .width = 2, .height = 2, .pixels = {}, .cfa = {0, 1, 1, 2},
               .blackLevel = {0, 0, 0, 0}, .whiteLevel = 4095, .cameraMultipliers = {2, 1, 1.5f, 1},
               .cameraToSRGB = {1, 0, 0, 0, 1, 0, 0, 0, 1}, .xyzToCamera = {1, 0, 0, 0, 1, 0, 0, 0, 1}});
  const std::size_t x = size.find('x');
  m.width = std::stoll(std::string(size.substr(0, x)));
  m.height = std::stoll(std::string(size.substr(x + 1)));
  Writer w;
  putReplyHead(w, Status::ok, number);
  put(w, m);
  const std::uint64_t claimed = static_cast<std::uint64_t>(m.width) * static_cast<std::uint64_t>(m.height) * 2;
  sendWithBulk(w, {}, claimed, false);
}

// Acts once on `marker`: true the first time (when it did not exist).
bool firstTime(const std::string& marker) {
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Answers one request; false ends the helper.
bool answer(const Message& message) {
  Reader r(message.bytes);
  const Request request = getRequest(r);
  const std::string behaviour = behaviourOf(message.fd);
  ::close(message.fd);
  const auto normal = [&] {
    if (request.op == Operation::decode) {
      sendDecoded(request.number);
    } else {
      sendMetadata(request.number, fakeMetadata());
    }
  };
  if (behaviour == "metadata") {
    normal();
  } else if (behaviour == "surplus") {
    RawMetadata m = fakeMetadata();
    m.make = "STALE";
    sendMetadata(request.number, m);
    sendMetadata(request.number, m);
  } else if (behaviour == "hostile-numbers") {
    RawMetadata m = fakeMetadata();
    m.iso = std::numeric_limits<float>::quiet_NaN();
    m.shutter = std::numeric_limits<float>::infinity();
    m.aperture = -std::numeric_limits<float>::infinity();
    m.focalLength = std::numeric_limits<float>::quiet_NaN();
    m.make = "Ca\x1bno\an";
    m.lens = "\xE2\x80\xAE" "EF 50mm\r\n";
    sendMetadata(request.number, m);
  } else if (behaviour == "long-make") {
    RawMetadata m = fakeMetadata();
    m.make = std::string(30'000, 'A') + "\x1b[2J\a" + std::string(30'010, 'B');
    sendMetadata(request.number, m);
  } else if (behaviour.starts_with("date:")) {
    sendMetadata(request.number, fakeMetadata(), std::stoll(behaviour.substr(5)));
  } else if (behaviour == "other-number") {
    sendMetadata(request.number + 1000, fakeMetadata());
  } else if (behaviour.starts_with("samples:")) {
    sendDecoded(request.number, std::stoul(behaviour.substr(8)));
  } else if (behaviour.starts_with("claim:")) {
    sendClaim(request.number, std::string_view(behaviour).substr(6));
  } else if (behaviour == "oversize") {
    Writer w;
    putReplyHead(w, Status::ok, request.number);
    w.text(std::string(70'000, 'x'));
    send(w);
  } else if (behaviour == "hang") {
    for (;;) ::pause();
  } else if (behaviour == "die") {
    std::raise(SIGKILL);
  } else if (behaviour.starts_with("die-once:") || behaviour.starts_with("stop-once:")) {
    const bool dies = behaviour.starts_with("die-once:");
    if (firstTime(behaviour.substr(behaviour.find(':') + 1))) std::raise(dies ? SIGKILL : SIGSTOP);
    normal();
  } else {
    Writer w;
    putReplyHead(w, Status::rawError, request.number);
    put(w, RawError::openFailed(-2, "not a fake helper's file", {}));
    send(w);
  }
  return true;
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  for (;;) {
    std::optional<Message> request = receiveMessage(kSocketFd);
    if (!request) return 0;
    if (request->fd < 0) return 2;
    try {
      if (!answer(*request)) return 0;
    } catch (const WireError&) {
      return 2;
    }
  }
}
