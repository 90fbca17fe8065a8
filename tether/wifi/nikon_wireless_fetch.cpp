// The chunked fetch of one object into the scratch folder, and the size
// question it asks a camera that did not say.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/core/uuid.h"
#include "tether/core/task.h"
#include "tether/ptp/ptp.h"
#include "tether/wifi/nikon_wireless_transfer.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

// How much of the object's start is kept in memory, for the extension and the logged preview.
constexpr std::size_t headBytes = 64;
// Counts over the whole fetch, not per chunk: progress does not reset it.
constexpr int maxResumes = 3;
// A GetObject reply carries the whole object, so it gets its own limit; chunked requests pass
// none.
constexpr double getObjectTimeout = 120;

std::string operationName(XferStrategy s) {
  switch (s) {
    case XferStrategy::partialObjectEx: return "GetPartialObjectEx";
    case XferStrategy::partialObject: return "GetPartialObject";
    default: return "GetObject";
  }
}

// Link failures after which asking again makes sense. Any other error ends the fetch at once.
bool resumable(const TetherError& e) {
  using C = TetherError::Case;
  return e.kase == C::connectionFailed || e.kase == C::networkUnreachable || e.kase == C::networkTimeout ||
         e.kase == C::notConnected;
}

/// "2 GiB" for whole gibibytes, else the byte count.
std::string limitText(std::uint64_t bytes) {
  // 4294967296 gives "4 GiB", 1500000000 gives "1500000000 bytes".
  constexpr std::uint64_t gib = 1ull << 30;
  return bytes % gib == 0 ? std::to_string(bytes / gib) + " GiB" : std::to_string(bytes) + " bytes";
}

// The length check comes first, so a head that is too short is a mismatch and not a read past its
// end.
bool startsWith(ByteView head, std::initializer_list<std::uint8_t> bytes, std::size_t at = 0) {
  if (head.size() < at + bytes.size()) return false;
  return std::equal(bytes.begin(), bytes.end(), head.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

/// The temporary file of one fetch: closed, and deleted unless moved, on every way out.
struct NikonWirelessTransfer::Fetch {
  fs::path path;
  int fd = -1;
  bool moved = false;

  bool open() {
    // Mode 0600 keeps the unfinished photo readable by its owner only, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return fd >= 0;
  }
  // A write may take fewer bytes than asked, so the loop goes on from where it stopped. An
  // interrupted call is repeated; any other failure returns false with part of the data possibly
  // written.
  bool append(ByteView data) const {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  void reset() const {
    // Both calls are needed: truncating leaves the file position where it was, and the next write
    // would then start behind a gap of zeros.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
      throw std::system_error(errno, std::generic_category(), "could not reset the temporary file");
  }
  void close() {
    if (fd >= 0) ::close(fd);
    // Marks the file as closed, so that cleanUp can follow an earlier close, or run twice, without
    // closing a descriptor that may by then belong to something else.
    fd = -1;
  }
  void cleanUp() {
    close();
    std::error_code ec;
    // The error code form does not throw on a failed removal, which matters because the destructor
    // comes through here.
    if (!moved) fs::remove(path, ec);
  }
  ~Fetch() { cleanUp(); }
};

// Judges by the first bytes alone. The last pattern sits at offset 4, so it needs eight bytes;
// whatever matches nothing becomes BIN.
std::string NikonWirelessTransfer::sniffExtension(ByteView head) {
  if (head.size() < 2) return "BIN";
  if (startsWith(head, {0x4D, 0x4D, 0x00, 0x2A})) return "TIF";
  if (startsWith(head, {0x49, 0x49, 0x2A, 0x00})) return "NEF";
  if (startsWith(head, {0xFF, 0xD8})) return "JPG";
  if (startsWith(head, {0x66, 0x74, 0x79, 0x70}, 4)) return "HIF";
  return "BIN";
}

std::string NikonWirelessTransfer::fallbackName(std::uint32_t handle, TimePoint date, const std::string& extension) {
  std::string hex = hexUpper(handle).substr(2);
  return "DSC_" + hex + "_" + formatDate(date, "HHmmss") + "." + extension;
}

// The size is a help, not a condition: an unlisted operation, a failed request or an odd answer
// all give nullopt and the fetch goes on without it. Only a cancellation passes through.
std::optional<std::int64_t> NikonWirelessTransfer::objectSize(std::uint32_t handle) {
  if (!ops_.contains(PTP::Op::nikonGetObjectSize)) return std::nullopt;
  XferReply reply;
  try {
    reply = request(PTP::Op::nikonGetObjectSize, {handle});
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
  logExchange("GetObjectSize", {handle}, reply);
  if (reply.code != PTP::Response::ok || reply.data.size() < 8) return std::nullopt;
  const std::uint64_t size = leU64(reply.data, 0);
  // Zero and anything from 4 GiB up count as unknown: 4294967295 is accepted, 4294967296 is not.
  if ((size >> 32) != 0 || size == 0) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

// Fetches into a .part file and renames it once complete. A refusal in the result means the caller
// may try another method; an exception means that the link, the disk or a cancellation ended the
// attempt. Either way `file` removes what was left unfinished.
NikonWirelessTransfer::FetchResult NikonWirelessTransfer::fetchObject(std::uint32_t handle, XferStrategy strategy,
                                                                      std::optional<std::string> name,
                                                                      std::optional<std::int64_t> size,
                                                                      std::optional<TimePoint> date) {
  prepareScratch();
  Fetch file{scratch_ / (newUUIDString() + ".part")};
  if (!file.open()) return FetchResult::refused("could not create a temporary file");

  // The upper bound makes the value fit a 32-bit parameter; a tuned size of 1000 is raised to
  // 4096.
  const std::uint32_t chunk = static_cast<std::uint32_t>(std::clamp<std::int64_t>(tuning_.chunkSize, 4096, 0xFFFFFFFF));
  const std::string op = operationName(strategy);
  std::uint64_t total = 0;
  int requests = 0, resumes = 0;
  std::optional<std::int64_t> expected = size;
  bool shortSeen = false;
  Bytes head;

  // GetPartialObjectEx takes the offset as low word, then high word: 6 GiB (0x180000000) is sent
  // as 0x80000000 and 1. GetObject has no offset at all.
  const auto paramsAt = [&](std::uint64_t o) -> std::vector<std::uint32_t> {
    switch (strategy) {
      case XferStrategy::partialObjectEx:
        return {handle, static_cast<std::uint32_t>(o), static_cast<std::uint32_t>(o >> 32), chunk, 0};
      case XferStrategy::partialObject: return {handle, static_cast<std::uint32_t>(o), chunk};
      default: return {handle};
    }
  };
  const std::uint16_t code = strategy == XferStrategy::partialObjectEx ? PTP::Op::nikonGetPartialObjectEx
                             : strategy == XferStrategy::partialObject ? PTP::Op::getPartialObject
                                                                       : PTP::Op::getObject;
  const std::optional<double> timeout =
      strategy == XferStrategy::getObject ? std::optional<double>(getObjectTimeout) : std::nullopt;

  // Ending with T bytes: an incomplete object is refused, anything else finished.
  const auto end = [&]() -> FetchResult {
    // With a known size any difference refuses the object, a surplus too. Without one there is
    // nothing to compare and the bytes are accepted.
    if (expected && static_cast<std::int64_t>(total) != *expected) {
      write(op + " delivered " + std::to_string(total) + " of " + std::to_string(*expected) + " bytes: incomplete");
      return FetchResult::refused(op + " incomplete (" + std::to_string(total) + " of " + std::to_string(*expected) +
                                  " bytes)");
    }
    file.close();
    const TimePoint when = date.value_or(std::chrono::system_clock::now());
    const std::string extension = sniffExtension(head);
    const std::string shown = name.value_or(fallbackName(handle, when, extension));
    // The name on disk is a fresh UUID; the camera's name goes only into the result and the log,
    // so two shots of the same name do not collide.
    const fs::path final = scratch_ / (newUUIDString() + "." + extension);
    std::error_code ec;
    fs::rename(file.path, final, ec);
    if (ec) return FetchResult::refused("could not finish the temporary file");
    // Set only after the rename succeeded; until then the destructor still deletes the .part file.
    file.moved = true;
    write("fetched " + TetherLog::escaped(shown) + ": " + std::to_string(total) + " bytes via " + op + " in " + std::to_string(requests) +
          " request(s)");
    return FetchResult::ok({final, shown, static_cast<std::int64_t>(total), when, handle, strategy});
  };

  std::uint64_t offset = 0;
  for (;;) {
    const std::vector<std::uint32_t> params = paramsAt(offset);
    XferReply reply;
    try {
      reply = request(code, params, timeout);
    } catch (const TetherError& e) {
      // Three interruptions are resumed, the fourth is passed on to the caller.
      if (!resumable(e) || resumes >= maxResumes) {
        write(op + " " + hexLower(handle) + " gave up after " + std::to_string(offset) + " bytes: " + e.plainText());
        throw;
      }
      write(op + " interrupted at " + std::to_string(offset) + " bytes (" + e.plainText() +
            "); waiting for the link (resume " + std::to_string(resumes + 1) + ")");
      link_->connection();  // its failure ends the fetch; the file goes with `file`
      // GetObject cannot continue in the middle, so its retry starts with an empty file, head and
      // count.
      if (strategy == XferStrategy::getObject) {
        head.clear();
        file.reset();
        total = 0;
      }
      // A request that threw has appended nothing, so the bytes already written are the place to
      // go on from. After three chunks of 4096 that is 12288.
      offset = total;
      ++resumes;
      continue;
    }

    if (requests == 0 || reply.code != PTP::Response::ok) logExchange(op, params, reply);
    if (reply.code != PTP::Response::ok) {
      // An error code has three meanings here: before any data the method is refused, short of a
      // known size the object is incomplete, and with no known size it marks the end.
      if (total == 0) return FetchResult::refused(op + " " + hex4(reply.code));
      if (expected && static_cast<std::int64_t>(total) < *expected) {
        const std::string at = std::to_string(total) + " of " + std::to_string(*expected) + " bytes";
        write(op + " answered " + hex4(reply.code) + " at " + at);
        return FetchResult::refused(op + " stopped at " + at + " (" + hex4(reply.code) + ")");
      }
      write(op + " answered " + hex4(reply.code) + " at offset " + std::to_string(total) +
            ": taken as the end of the object (size unknown)");
      return end();
    }
    if (reply.data.empty()) {
      if (total == 0) return FetchResult::refused(op + " returned no data");
      return end();
    }
    if (!file.append(reply.data)) {
      // Thrown and not refused, because another method would write to the same folder. The
      // destructor cleans up again, which then does nothing more.
      file.cleanUp();
      throw TetherError::destinationUnwritable(scratch_.string());
    }
    if (head.size() < headBytes) {
      // Tops the head up to 64 bytes across replies: after a first reply of 40 bytes, the second
      // adds at most 24.
      const std::size_t take = std::min(headBytes - head.size(), reply.data.size());
      head.insert(head.end(), reply.data.begin(), reply.data.begin() + static_cast<std::ptrdiff_t>(take));
    }
    total += reply.data.size();
    ++requests;
    if (requests == 1) {
      write(op + " first chunk " + std::to_string(reply.data.size()) + " bytes, starts " + hexPreview(head, 16));
      // Asked once, after the first chunk has shown that the method works. The answer may still be
      // nullopt, and then the rules for an unknown size below apply.
      if (!expected && strategy != XferStrategy::getObject) expected = objectSize(handle);
    } else if (requests % 16 == 0) {
      write(op + " " + std::to_string(total) + (expected ? "/" + std::to_string(*expected) : std::string()) +
            " bytes");
    }
    if (strategy == XferStrategy::getObject) return end();
    if (!expected) {
      // One short reply does not prove the end, as a camera may send less than asked; two in a row
      // do, and a full chunk starts the count again. With chunks of 4096, replies of 4096, 1000
      // and 500 end at 5596 bytes.
      if (reply.data.size() < chunk) {
        if (shortSeen) return end();
        shortSeen = true;
      } else {
        shortSeen = false;
      }
    } else if (static_cast<std::int64_t>(total) >= *expected) {
      return end();
    }
    // Checked after the append, so the total can pass the limit by part of the last reply. end()
    // keeps the bytes if the size is unknown and refuses them if a known size was not reached.
    if (total > tuning_.endlessObjectLimit) {
      write("stopping at " + limitText(tuning_.endlessObjectLimit) + ": refusing to read an endless object");
      return end();
    }
    offset = total;
  }
}

}  // namespace zelto
