/*
 * Copies and destination-side hashes are counted while they run, then handed to the real
 * implementation unless a fault set by the test makes them throw. The overridden methods are
 * const, so the counters are reached by casting constness away, which is well defined only while
 * the FaultIO object itself is not const.
 */
#include "archive/testing/fault_io.h"

namespace zelto {

namespace {

struct Counting {
  std::atomic<int>& now;
  Counting(std::atomic<int>& now, std::atomic<int>& max) : now(now) {
    int n = ++now;
    int m = max.load();
    // A lost exchange reloads m, so the loop stops once the stored peak is at least n: with n 3
    // and a peak raised meanwhile from 2 to 4, m becomes 4.
    while (n > m && !max.compare_exchange_weak(m, n)) {
    }
  }
  ~Counting() { --now; }
};

}  // namespace

CopyResult FaultIO::copyFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                             std::int64_t chunkSize, const ChunkCallback& progress) const {
  auto& self = const_cast<FaultIO&>(*this);
  Counting counting(self.copiesNow, self.maxCopies);
  int failure = copyFailure.load();
  bool fails = failure != 0 && (copyFailureSuffix.empty() || source.string().ends_with(copyFailureSuffix));
  ChunkCallback wrapped = progress;
  if (fails) {
    wrapped = [&](std::int64_t n) {
      if (progress) progress(n);
      throw ArchiveIOError(failure, ArchiveIOError::Side::destination, destination.string());
    };
  }
  CopyResult r = real.copyFile(source, destination, chunkSize, wrapped);
  // Covers a copy that returned without reporting a chunk, which the throwing callback could not
  // stop.
  if (fails) throw ArchiveIOError(failure, ArchiveIOError::Side::destination, destination.string());
  if (afterCopy) afterCopy(destination);
  return r;
}

std::string FaultIO::hashFile(const std::filesystem::path& file, ArchiveIOError::Side side, std::int64_t chunkSize,
                              const ChunkCallback& progress) const {
  if (side != ArchiveIOError::Side::destination) return real.hashFile(file, side, chunkSize, progress);
  auto& self = const_cast<FaultIO&>(*this);
  // Counted before the hook runs, so a slow hook makes overlapping read-backs visible in
  // maxReadBacks.
  Counting counting(self.readBacksNow, self.maxReadBacks);
  if (beforeReadBack) beforeReadBack(file);
  if (int e = readBackFailure.load()) throw ArchiveIOError(e, side, file.string());
  return real.hashFile(file, side, chunkSize, progress);
}

std::optional<std::int64_t> FaultIO::freeSpace(const std::filesystem::path& location) const {
  if (freeBytes) return *freeBytes;
  return real.freeSpace(location);
}

bool FaultIO::isVolumeConnected(const std::filesystem::path&) const {
  ++const_cast<FaultIO&>(*this).volumeChecks;
  return connected.load();
}

}  // namespace zelto
