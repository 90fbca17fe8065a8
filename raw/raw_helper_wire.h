// raw/raw_helper_wire.h: what Zelto and its RAW helper process say to each
// other (see raw/raw_helper_pool.h).
//
// The two talk over a Unix sequenced-packet socket: one request per
// message, carrying the open file as a descriptor, and one reply per
// request. Each request bears a number, new for every request of the
// process, that its reply repeats, so that a reply the helper sent too many
// is never taken for the answer to the next request. The bulk bytes of a result (thumbnail bytes, mosaic samples,
// decoded images) of up to 8 MiB are copied into a memory file the helper
// shares with the application (sealed against shrinking, mapped read-only
// here), from which the application copies them in one pass. Larger ones
// stay in the helper's memory: the reply gives their size and address, and
// the application copies them straight into the vector of its result with
// process_vm_readv (its own child's memory), one copy as within a process.
// Where the kernel refuses that (a stricter ptrace policy), it asks for them
// through a pipe, which the helper fills with vmsplice from the same memory.
// The application's one-byte word that it has the bytes frees the helper to
// drop them. A request is the operation, its number and its argument (the
// minimum long edge of a preview). A reply is a status and the request's
// number, then the operation's fields, then the bulk size, whether it is in
// the shared memory file (whose descriptor comes with the reply when the
// helper made a new one) and its address. Every value read from a reply is
// checked (sizes against each other and against limits) before the
// application uses it: a helper LibRaw has run in is not trusted. The
// readers below are the one place where the application checks what a
// helper says: names and messages are held to what LibRaw can give and
// cleared of control characters, a number that is not finite or out of its
// range reads as unknown, a capture date outside the years the clock holds
// as none.
//
// Example (application side):
//   Writer w;
//   put(w, Request{Operation::metadata, ++number, 0});
//   sendMessage(socket, w.bytes(), fileFd);
//   std::optional<Message> reply = receiveMessage(socket);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "raw/raw_types.h"

namespace zelto::RawHelperWire {

enum class Operation : std::uint8_t { metadata = 1, thumbnail, thumbnailAtLeast, mosaic, libRawMosaic, decode };
// readError: the mapped file could not be read (SIGBUS: it was truncated or
// its volume went away); the helper ends after saying so.
enum class Status : std::uint8_t { ok = 0, rawError = 1, outOfMemory = 2, readError = 3 };

/// The helper's descriptors: its end of the socket and the pipe's write end.
inline constexpr int kSocketFd = 3;
inline constexpr int kBulkFd = 4;
/// No message is larger; bulk bytes of one reply are at most kMaxBulk.
inline constexpr std::size_t kMaxMessage = 64 * 1024;
inline constexpr std::uint64_t kMaxBulk = std::uint64_t{4} << 30;
/// No mosaic or decoded image has more pixels (512 MP, above every sensor
/// made), so a mosaic's samples are at most 1 GiB.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 29;
/// The longest name a reply may give: LibRaw's longest text field (the
/// lens, 128 bytes) with every byte repaired to a 3-byte U+FFFD.
inline constexpr std::size_t kMaxNameBytes = 3 * 128;
inline constexpr std::size_t kMaxErrorBytes = 1024;
/// The application's words after a reply with bulk bytes.
inline constexpr std::uint8_t kBulkReceived = 0;
inline constexpr std::uint8_t kSendThroughPipe = 1;

/// A message that breaks the format or the limits.
struct WireError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Writer {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u32(std::uint32_t v);
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v);
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void f32(float v);
  void text(std::string_view v);
  void u8s(const std::vector<std::uint8_t>& v);
  void f32s(const std::vector<float>& v);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint8_t u8();
  std::uint32_t u32();
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64();
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  float f32();
  std::string text();
  std::vector<std::uint8_t> u8s();
  std::vector<float> f32s();
  /// Throws unless every byte was read.
  void finish() const;

 private:
  std::span<const std::uint8_t> take(std::size_t n);
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

struct Request {
  Operation op = Operation::metadata;
  std::uint64_t number = 0;
  std::int64_t minLongEdge = 0;
};
void put(Writer& w, const Request& request);
Request getRequest(Reader& r);

/// The start of every reply.
void putReplyHead(Writer& w, Status status, std::uint64_t number);
/// The status of a reply, once its number is checked against `number`.
Status getReplyHead(Reader& r, std::uint64_t number);

// The fields of each result, its bulk bytes apart (they go through the pipe).
void put(Writer& w, const RawMetadata& m);
void put(Writer& w, const EmbeddedPreview& p);
void put(Writer& w, const RawMosaic& m);
void put(Writer& w, const DecodedImage& d);
void put(Writer& w, const RawError& e);
RawMetadata getMetadata(Reader& r);
EmbeddedPreview getPreview(Reader& r);
RawMosaic getMosaic(Reader& r);
DecodedImage getDecoded(Reader& r);
/// Case, code and message; the path is the caller's.
RawError getError(Reader& r);

/// One received message and the descriptor that came with it (-1: none),
/// which the receiver owns.
struct Message {
  std::vector<std::uint8_t> bytes;
  int fd = -1;
};

/// False when the peer is gone. Never raises SIGPIPE.
bool sendMessage(int socket, std::span<const std::uint8_t> bytes, int fd = -1);
/// Why receiveMessage gave no message.
enum class ReceiveFault { gone, tooLarge, descriptors };

/// nullopt when the peer is gone or the message breaks the limits (which
/// `fault`, when given, says). `spin`: how long to keep asking without
/// sleeping before blocking, so that a message that comes within it is
/// taken without the wake-up of a sleeping process.
std::optional<Message> receiveMessage(int socket, std::chrono::microseconds spin = {},
                                      ReceiveFault* fault = nullptr);

/// Calls `ready` until it is true or `spin` has passed; false when it never
/// was. A thread that loses its processor meanwhile (the machine is busy)
/// stops, and spins no more for a tenth of a second.
bool spinUntil(std::chrono::microseconds spin, const std::function<bool()>& ready);

/// How long each side spins for the other's next message: a preview takes
/// a few tenths of a millisecond, and back-to-back requests follow within
/// one.
inline constexpr std::chrono::microseconds kReplySpin{500};
inline constexpr std::chrono::microseconds kRequestSpin{1000};

}  // namespace zelto::RawHelperWire
