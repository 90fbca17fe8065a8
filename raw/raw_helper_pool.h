// raw/raw_helper_pool.h: the RAW helper processes in which LibRaw reads
// files, started on demand and reused, so that a fault of LibRaw's on a
// malformed file (it writes past heap buffers on some) cannot touch Zelto's
// memory.
//
// Each call takes an idle helper (or starts one), hands it the file opened
// read-only here, and waits for the answer within a stated time-out: 20 s
// for metadata and thumbnails, 120 s for a mosaic or a full decode. The
// time-out covers opening the file too, which happens on a thread of
// raw/raw_file_opener.h, so that a volume that does not answer holds the
// caller no longer. A helper runs confined (raw/raw_helper_sandbox.h: no
// network, no files of its own, a 6 GiB address-space limit). When it dies,
// hangs past the time-out (it is then killed), exceeds its memory limit or
// answers with a damaged reply (one that breaks the format, answers another
// request, is larger than a message may be, or claims a result larger than
// the request can give), it is replaced and the file is tried once more in
// another helper: a helper killed from outside is no fault of the file's.
// When that fails too, the call fails with `RawError::unpackFailed` (code
// -1) saying which; that failure is remembered for the file's stamp
// (device, inode, size, modification and change times) and the operation,
// so the same unchanged file fails at once instead of bringing down more
// helpers. A result's bytes are taken into its vector as they come, so a
// claim the helper does not back with bytes costs no memory here. Errors LibRaw reports itself pass through unchanged, and files
// that cannot be opened here fail as LibRaw's own opening would
// (`openFailed` with LibRaw's input/output error). A file that shrinks
// while the helper reads its mapping, or whose volume goes away (a card
// pulled out), fails with `unpackFailed` and LibRaw's input/output error,
// is not remembered, and ends that helper only.
//
// Helpers are started once and kept: a request costs no start, no loading
// of LibRaw and no setting up of the sandbox, only the file's reading. Each
// side spins briefly for the other's next message before it sleeps (the
// caller 0.5 ms for the reply, a helper 1 ms for the next request), so that
// a preview does not wait for the wake-up of a sleeping process twice; on a
// busy machine, where spinning would only wait for other work's turn, it
// stops (see RawHelperWire::spinUntil).
//
// The helper executable `zelto_raw_helper` is found beside the running
// program (where `cmake --install` puts it, beside zelto), else at its
// place in the build tree. The process's pool is `shared()`; tests may
// replace it with one of their own options.
//
// Example:
//   auto pool = RawHelperPool::shared();
//   RawMetadata m = pool->metadata("/photos/IMG_1.CR2");
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "raw/raw_types.h"

namespace zelto {

class RawHelperPool {
 public:
  struct Options {
    std::filesystem::path helper;  // empty: helperPath()
    std::chrono::milliseconds readTimeout = std::chrono::seconds(20);     // metadata, thumbnails
    std::chrono::milliseconds unpackTimeout = std::chrono::seconds(120);  // mosaic, decode
    std::uint64_t memoryLimit = std::uint64_t{6} << 30;                    // bytes of address space
    std::size_t maxIdle = 8;  // helpers kept waiting for work
    // Helpers started with the pool, so that the first files find one that
    // has already loaded LibRaw and entered its sandbox (`shared()`: 2).
    std::size_t warm = 0;
    // Results are copied out of the helper's memory (process_vm_readv);
    // false: always through the pipe, as where the kernel refuses that.
    bool readHelperMemory = true;
    // Tests only: helpers act on the fault fixtures of raw_helper_main.cpp.
    bool testFaults = false;
  };

  explicit RawHelperPool(Options options);
  ~RawHelperPool();
  RawHelperPool(const RawHelperPool&) = delete;
  RawHelperPool& operator=(const RawHelperPool&) = delete;

  /// The process's pool, with the default options (and `warm` 2) unless
  /// replaced; the program makes it at start-up.
  static std::shared_ptr<RawHelperPool> shared();
  /// Replaces the process's pool (nullptr: back to the default on next use);
  /// calls already running finish on the pool they took.
  static void setShared(std::shared_ptr<RawHelperPool> pool);
  /// Beside the running executable when it is there, else the build tree's.
  static std::filesystem::path helperPath();

  RawMetadata metadata(const std::filesystem::path& file);
  EmbeddedPreview thumbnail(const std::filesystem::path& file);
  EmbeddedPreview thumbnail(const std::filesystem::path& file, std::int64_t minLongEdge);
  RawMosaic mosaic(const std::filesystem::path& file, bool ownCanonDecoder);
  DecodedImage decode(const std::filesystem::path& file);

  /// Helpers started so far (each replacement counts).
  std::size_t helpersStarted() const;

  struct Helper;
  struct OpenFile;
  struct Request;
  struct Bulk;

  /// What identifies one version of a file.
  struct Stamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modified = 0, changed = 0;  // bytes; nanoseconds since 1970
    bool operator==(const Stamp&) const = default;
  };

 private:
  struct Failure {
    Stamp stamp;
    RawError error;
  };

  template <typename Result, typename Read>
  Result call(const std::filesystem::path& file, const Request& request, Read&& read);
  template <typename Result, typename Read>
  Result attempt(const std::filesystem::path& file, const OpenFile& f, const Request& request, Read&& read);
  OpenFile open(const std::filesystem::path& file, const Request& request);
  std::unique_ptr<Helper> acquire(const std::filesystem::path& file);
  std::unique_ptr<Helper> start(const std::filesystem::path& file);
  void release(std::unique_ptr<Helper> helper);
  void remember(const OpenFile& f, int kind, const RawError& e);

  const Options options_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Helper>> idle_;
  std::size_t started_ = 0;
  std::uint64_t requests_ = 0;  // the number of the last request
  std::map<std::pair<std::string, int>, Failure> failed_;
};

}  // namespace zelto
