// ingest/testing/ingest_fixtures.h: cards and plans on real folders for
// the import engine's tests.
//
// A card is a temporary folder with a DCIM layout; photos are small DNGs
// (raw/testing) whose capture date and offset exiftool writes, or plain
// bytes where only the copy matters. Byte equality is checked with `cmp`,
// independent of the engine's own hashing.
//
// Example:
//   writePhoto(card / "DCIM/100CANON/IMG_0001.DNG", "2024:05:01 10:00:00", "+02:00");
//   EXPECT_TRUE(sameBytes(source, copy));
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ingest/file_copier.h"
#include "ingest/ingest_plan.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"

namespace zelto::testing {

inline bool sameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

/// `size` bytes of a pattern that differs with `seed`.
inline std::string patternBytes(std::size_t size, int seed = 0) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7 + static_cast<std::size_t>(seed) * 17) & 0xff);
  return s;
}

/// A DNG at `path`; with a date, exiftool writes DateTimeOriginal (and
/// OffsetTimeOriginal when `offset` is not empty). `seed` makes its pixels
/// (and so its content hash) differ from other photos'.
inline void writePhoto(const std::filesystem::path& path, const std::string& date = {}, const std::string& offset = {},
                       int seed = 0) {
  DngOptions o;
  o.pixels.assign(o.width * o.height, static_cast<std::uint16_t>(1000 + seed));
  writeTestFile(path, makeDng(o));
  if (date.empty()) return;
  std::string cmd = "exiftool -q -overwrite_original '-DateTimeOriginal=" + date + "'";
  if (!offset.empty()) cmd += " '-OffsetTimeOriginal=" + offset + "'";
  cmd += " '" + path.string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("exiftool failed on " + path.string());
}

inline TimePoint modifiedOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                   std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

/// The temporary copies left anywhere under `folder`.
inline std::vector<std::filesystem::path> partialsUnder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (FileCopier::isPartialName(it->path().filename().string())) out.push_back(it->path());
  }
  return out;
}

/// How many pages of the file at `path` are in this machine's page cache
/// (mincore on a mapping of it); −1 when that cannot be told.
inline std::int64_t residentPages(const std::filesystem::path& path) {
  std::error_code ec;
  const std::size_t size = std::filesystem::file_size(path, ec), page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (ec) return -1;
  if (size == 0) return 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return -1;
  std::vector<unsigned char> pages((size + page - 1) / page);
  const bool known = ::mincore(map, size, pages.data()) == 0;
  ::munmap(map, size);
  return known ? std::count_if(pages.begin(), pages.end(), [](unsigned char v) { return (v & 1) != 0; }) : -1;
}

/// A planned file of `source` bound for `destination`.
inline IngestFile plannedFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                              IngestFile::Kind kind = IngestFile::Kind::raw) {
  return IngestFile{source, static_cast<std::int64_t>(std::filesystem::file_size(source)), modifiedOf(source), kind,
                    destination.filename().string(), destination};
}

/// Answers a fixed figure, or fails when none is given.
class FixedFreeSpace : public FreeSpaceProvider {
 public:
  explicit FixedFreeSpace(std::optional<std::int64_t> bytes) : bytes_(bytes) {}
  std::int64_t availableBytes(const std::filesystem::path&) const override {
    if (!bytes_) throw std::runtime_error("no capacity reported");
    return *bytes_;
  }

 private:
  std::optional<std::int64_t> bytes_;
};

}  // namespace zelto::testing
