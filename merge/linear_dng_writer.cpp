/*
 * Streams a merged 16-bit RGB image into a linear DNG and publishes it without replacing an
 * existing file. The constructor opens a hidden temporary file and fixes where the pixels start;
 * writeRows puts blocks at their final offsets and feeds the same samples to the preview sums.
 * finish then appends the preview JPEG, fills in the header at offset 0, syncs, and gives the file
 * its public name. Call finish once, after the last writeRows; discard or the destructor cleans up
 * if it is not reached. System calls go through DngFileSystem, and nothing here locks, so calls on
 * one writer must not overlap.
 */
#include "merge/linear_dng_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "merge/merge_types.h"
#include "platform/core/uuid.h"
#include "platform/imageio/jpeg_codec.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t previewLongEdge = 1024;
// TIFF offsets and lengths are 32-bit, ending at 4,294,967,295. Stopping the pixels at 3.9 billion
// bytes leaves the rest for the header before them and the preview after them.
constexpr double maxImageBytes = 3'900'000'000.0;
constexpr off_t pageBytes = 4096;

// A baseline 8 × 8 mid-grey JPEG (4:2:0), written when the preview cannot be
// encoded, so that readers and validators never meet an empty preview strip.
const std::vector<std::uint8_t> greyJpegBytes = {
0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x05, 0x03, 0x04, 0x04, 0x04, 0x03, 0x05,
0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x06, 0x07, 0x0c, 0x08, 0x07, 0x07, 0x07, 0x07, 0x0f, 0x0b,
0x0b, 0x09, 0x0c, 0x11, 0x0f, 0x12, 0x12, 0x11, 0x0f, 0x11, 0x11, 0x13, 0x16, 0x1c, 0x17, 0x13,
0x14, 0x1a, 0x15, 0x11, 0x11, 0x18, 0x21, 0x18, 0x1a, 0x1d, 0x1d, 0x1f, 0x1f, 0x1f, 0x13, 0x17,
0x22, 0x24, 0x22, 0x1e, 0x24, 0x1c, 0x1e, 0x1f, 0x1e, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x05, 0x05,
0x05, 0x07, 0x06, 0x07, 0x0e, 0x08, 0x08, 0x0e, 0x1e, 0x14, 0x11, 0x14, 0x1e, 0x1e, 0x1e, 0x1e,
0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e,
0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e,
0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0x1e, 0xff, 0xc0,
0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x08, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
0x01, 0xff, 0xc4, 0x00, 0x1f, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00,
0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
0x0a, 0x0b, 0xff, 0xc4, 0x00, 0xb5, 0x10, 0x00, 0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03, 0x05,
0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7d, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21,
0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23,
0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17,
0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a,
0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7,
0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5,
0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xff, 0xc4, 0x00, 0x1f, 0x01, 0x00, 0x03,
0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0xff, 0xc4, 0x00, 0xb5, 0x11, 0x00,
0x02, 0x01, 0x02, 0x04, 0x04, 0x03, 0x04, 0x07, 0x05, 0x04, 0x04, 0x00, 0x01, 0x02, 0x77, 0x00,
0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15,
0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27,
0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6,
0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4,
0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2,
0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9,
0xfa, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x28,
0xa2, 0x8a, 0x00, 0xff, 0xd9, 
};

// TIFF field type codes. The 16-bit underlying type matches the width of the type field in a
// directory entry.
enum Type : std::uint16_t { byteType = 1, asciiType = 2, shortType = 3, longType = 4, rationalType = 5,
                            undefinedType = 7, srationalType = 10 };

// Low byte first, as the "II" byte order mark promises. Bits above the low 16 are dropped, which
// put32 relies on for its upper half.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

using Entry = LinearDNGWriter::Entry;

// Four bytes fit inside the directory entry itself, so changing the value of such an entry never
// changes the header's length.
Entry longs(std::uint16_t tag, std::uint32_t v) {
  Entry e{tag, longType, 1, {}};
  put32(e.data, v);
  return e;
}
Entry shorts(std::uint16_t tag, std::vector<std::uint32_t> vs) {
  Entry e{tag, shortType, static_cast<std::uint32_t>(vs.size()), {}};
  for (auto v : vs) put16(e.data, v);
  return e;
}
// The count is the number of bytes, so this suits only types whose elements are one byte wide.
Entry bytes(std::uint16_t tag, std::uint16_t type, std::vector<std::uint8_t> vs) {
  return Entry{tag, type, static_cast<std::uint32_t>(vs.size()), std::move(vs)};
}
Entry ascii(std::uint16_t tag, const std::string& s) {
  std::vector<std::uint8_t> d(s.begin(), s.end());
  // TIFF counts the terminating NUL as part of the text: "Zelto" gets count 6.
  d.push_back(0);
  return bytes(tag, asciiType, std::move(d));
}
// Unsigned: value × 10^6 truncated and clamped into 0…2^32 − 1, over 10^6.
Entry rationals(std::uint16_t tag, std::vector<double> vs) {
  Entry e{tag, rationalType, static_cast<std::uint32_t>(vs.size()), {}};
  for (double v : vs) {
    // For example 0.5 becomes 500000/1000000. Values above about 4294.97 saturate at the largest
    // numerator.
    double n = std::trunc(v * 1e6);
    // NaN is tested first because clamp would pass it through, and converting NaN to an integer is
    // undefined.
    n = std::isnan(n) ? 0 : std::clamp(n, 0.0, 4294967295.0);
    put32(e.data, static_cast<std::uint32_t>(n));
    put32(e.data, 1000000);
  }
  return e;
}
// Signed: value × 10^6 rounded half away from zero, over 10^6.
Entry srationals(std::uint16_t tag, std::vector<double> vs) {
  Entry e{tag, srationalType, static_cast<std::uint32_t>(vs.size()), {}};
  for (double v : vs) {
    auto n = static_cast<std::int32_t>(std::round(v * 1e6));
    // The cast keeps the two's complement bits: −0.969266 gives −969266, stored as 4293998030,
    // which a reader of the signed type turns back.
    put32(e.data, static_cast<std::uint32_t>(n));
    put32(e.data, 1000000);
  }
  return e;
}

// Appends one directory to `out` and its long values to `values`, which the caller places at file
// offset `valueBase`. Several directories can share one `values`, since offsets continue from its
// current size. `valueBase` must be even for the padding below to give even file offsets. Entries
// are written in the order given, and TIFF wants them ascending by tag.
void writeIfd(std::vector<std::uint8_t>& out, const std::vector<Entry>& entries, std::vector<std::uint8_t>& values,
              std::uint32_t valueBase) {
  put16(out, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(out, e.tag);
    put16(out, e.type);
    put32(out, e.count);
    // TIFF stores a value of up to 4 bytes in the offset field, left-justified. Three shorts take
    // 6 bytes and so go to the value area, while one short is stored here with two zero bytes
    // after it.
    if (e.data.size() <= 4) {
      std::vector<std::uint8_t> inl = e.data;
      inl.resize(4, 0);
      out.insert(out.end(), inl.begin(), inl.end());
    } else {
      put32(out, valueBase + static_cast<std::uint32_t>(values.size()));
      values.insert(values.end(), e.data.begin(), e.data.end());
      // Pads after an odd-length value so that the next one starts at an even offset. The entry's
      // count does not include the pad byte.
      if (values.size() % 2) values.push_back(0);
    }
  }
  // A next-directory offset of 0 ends the chain. The EXIF and preview directories are reached
  // through pointer entries in IFD0 instead.
  put32(out, 0);
}

// Least multiple of `to` not below v: 1001 rounded to 16 is 1016 / 16 = 63, times 16 = 1008. The
// result is cut to 32 bits, so v must stay below that range.
std::uint32_t roundUp(std::uint64_t v, std::uint64_t to) { return static_cast<std::uint32_t>((v + to - 1) / to * to); }

// The sRGB transfer curve, linear near black and a power above. For example 0.5 gives about
// 0.7354, times 255 is 187.5 and a little more, so the code is 188.
std::uint8_t srgbByteByCurve(double v) {
  v = std::clamp(v, 0.0, 1.0);
  double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(std::round(e * 255), 0.0, 255.0));
}

/// Where the curve's code steps up: `start[k]` is the least linear value
/// whose code is k (found by bisection on the curve itself, so the table
/// gives exactly the curve's codes), and `guess` maps 4096 equal steps of
/// the linear range to the code at each step's start.
struct SrgbSteps {
  std::array<double, 257> start{};
  std::array<std::uint8_t, 4097> guess{};
  SrgbSteps() {
    // The infinite ends are sentinels. With start[256] at infinity the upward scan in
    // srgbPreviewByte stops at code 255 without a bounds check.
    start[0] = -std::numeric_limits<double>::infinity();
    start[256] = std::numeric_limits<double>::infinity();
    for (int k = 1; k < 256; ++k) {
      double lo = 0, hi = 1;  // code(lo) < k <= code(hi)
      // Ends once lo and hi are neighbouring doubles, so hi is exactly the first value with code k
      // or more. The count of 200 is only a backstop.
      for (int i = 0; i < 200 && std::nextafter(lo, hi) < hi; ++i) {
        double mid = lo + (hi - lo) / 2;
        (srgbByteByCurve(mid) < k ? lo : hi) = mid;
      }
      start[static_cast<std::size_t>(k)] = hi;
    }
    for (std::size_t i = 0; i < guess.size(); ++i) guess[i] = srgbByteByCurve(static_cast<double>(i) / 4096);
  }
};

}  // namespace

std::uint8_t srgbPreviewByte(double v) {
  // Built on the first call and reused afterwards; the language makes this initialisation happen
  // once even with several threads.
  static const SrgbSteps steps;
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 1) return 255;
  // The guess is the code at the start of v's step; the curve rises at most
  // a few codes within a step.
  std::uint8_t code = steps.guess[static_cast<std::size_t>(v * 4096)];
  while (v >= steps.start[code + 1u]) ++code;
  return code;
}

namespace {

// Adds nothing, because the base class methods already make the real calls.
class StandardFileSystem : public DngFileSystem {};

}  // namespace

// The number goes before the last extension: "/photos/HDR.dng" with n = 2 gives "/photos/HDR
// 2.dng".
std::string numberedDestination(const std::string& destination, int n) {
  const fs::path url(destination);
  if (n == 1) return url.string();
  return (url.parent_path() / (url.stem().string() + " " + std::to_string(n) + url.extension().string())).string();
}

// A forecast only, since another process may take the name afterwards. The real claim is made by
// the link or rename in LinearDNGWriter::finish.
std::string freeDestination(const std::string& destination) {
  std::string candidate;
  for (int n = 1; n <= 1000; ++n) {
    candidate = numberedDestination(destination, n);
    struct stat seen {};
    // lstat does not follow links, so a dangling symbolic link counts as taken, just as link()
    // would find it. An error other than ENOENT also counts as taken.
    if (::lstat(candidate.c_str(), &seen) != 0 && errno == ENOENT) break;
  }
  return candidate;
}

int DngFileSystem::openExclusive(const std::string& path) {
  // O_EXCL makes an existing name an error instead of opening it, and O_CLOEXEC keeps the
  // descriptor out of programs the process starts.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}
ssize_t DngFileSystem::pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}
int DngFileSystem::ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
void DngFileSystem::startWriteback(int fd, off_t offset, off_t size) {
  (void)::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
}
int DngFileSystem::fsync(int fd) { return ::fsync(fd); }
int DngFileSystem::close(int fd) { return ::close(fd); }
int DngFileSystem::link(const std::string& from, const std::string& to) { return ::link(from.c_str(), to.c_str()); }
int DngFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the kernel fail with EEXIST if the target exists, where a plain rename
  // would overwrite it.
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}
int DngFileSystem::unlink(const std::string& path) { return ::unlink(path.c_str()); }
int DngFileSystem::syncFolder(const std::string& folder) {
  // A bare file name has an empty parent path, which means the current directory.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = ::fsync(fd);
  ::close(fd);
  return rc;
}
std::shared_ptr<DngFileSystem> DngFileSystem::standard() {
  static auto system = std::make_shared<StandardFileSystem>();
  return system;
}

// For 6000 × 4000 and a long edge of 1024, factor is 7023 / 1024 = 6 and the preview 1000 × 666,
// so the last 4 image rows fall outside it. The initialisers build on one another and run in
// declaration order, so factor must stay declared before outW and outH, and those before the
// vectors.
PreviewAccumulator::PreviewAccumulator(std::int64_t w, std::int64_t h, std::int64_t longEdge)
    : width(w), height(h), factor(std::max<std::int64_t>(1, (std::max(w, h) + longEdge - 1) / longEdge)),
      outW(std::max<std::int64_t>(1, w / factor)), outH(std::max<std::int64_t>(1, h / factor)),
      sum(static_cast<std::size_t>(outW * outH * 3), 0), count(static_cast<std::size_t>(outW * outH), 0) {}

// `w` is also the row stride of `samples`. Sums only grow, so a pixel passed twice weighs twice in
// its mean.
void PreviewAccumulator::add(std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t rows,
                             const std::uint16_t* samples) {
  // Columns from `end` on lie beyond outW × factor.
  const std::int64_t end = std::min(w, outW * factor - x0);
  for (std::int64_t r = 0; r < rows; ++r) {
    std::int64_t py = (y0 + r) / factor;
    // Rows only go down from here, so the remaining ones are outside too.
    if (py >= outH) break;
    const std::uint16_t* row = samples + r * w * 3;
    // A cell's columns of this row summed first (exactly: at most `factor`
    // 16-bit values), then added to it once.
    for (std::int64_t c = 0; c < end;) {
      const std::int64_t px = (x0 + c) / factor;
      // The column in this block where the current cell stops. With factor 6 and x0 = 10, column 0
      // is in cell 1, which ends at image column 12, so 2 columns go to it and the next cell
      // starts at column 2.
      const std::int64_t cellEnd = std::min(end, (px + 1) * factor - x0);
      float s0 = 0, s1 = 0, s2 = 0;
      const std::int64_t first = c;
      for (; c < cellEnd; ++c) {
        s0 += row[c * 3];
        s1 += row[c * 3 + 1];
        s2 += row[c * 3 + 2];
      }
      auto cell = static_cast<std::size_t>(py * outW + px);
      sum[cell * 3] += s0;
      sum[cell * 3 + 1] += s1;
      sum[cell * 3 + 2] += s2;
      // Counting real pixels keeps the mean right for cells that are only partly covered, such as
      // an image fewer rows high than factor.
      count[cell] += static_cast<float>(cellEnd - first);
    }
  }
}

const std::vector<std::uint8_t>& LinearDNGWriter::greyJpeg() { return greyJpegBytes; }

std::string LinearDNGWriter::dateText(const std::optional<TimePoint>& date) {
  // Unknown: the blank form of EXIF rather than zeros, which validators
  // reject as a month and day out of range.
  if (!date) return "    :  :     :  :  ";
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  // Local time of the machine, so the same instant gives different text in another time zone.
  localtime_r(&t, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

LinearDNGWriter::LinearDNGWriter(std::string url, std::int64_t width, std::int64_t height, DNGShootingInfo info,
                                 double baselineEV, std::shared_ptr<DngFileSystem> fs, PreviewEncoder encoder)
    : url_(std::move(url)), width_(width), height_(height), info_(std::move(info)), baselineEV_(baselineEV),
      previewGain_(std::exp2(baselineEV)), preview_(std::max<std::int64_t>(width, 1), std::max<std::int64_t>(height, 1), previewLongEdge),
      fs_(std::move(fs)), encoder_(std::move(encoder)) {
  // The product is taken in double because it could overflow 64-bit integers. The preview member
  // is built before this check runs, which is why its sizes are raised to at least 1 above.
  if (width < 1 || height < 1 || !(static_cast<double>(width) * static_cast<double>(height) * 6 < maxImageBytes)) {
    throw MergeError::outputTooLarge(width, height);
  }
  if (!encoder_) encoder_ = [](const Image& image, double q) { return encodeJpeg(image, q); };
  fs::path dest(url_);
  fs::path folder = dest.parent_path();
  std::error_code ec;
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec) throw MergeError::writeFailed(folder.string() + ": " + ec.message());
  }
  // Placed in the destination's folder because hard links and renames work only within one file
  // system. The UUID keeps writers for the same destination apart.
  temp_ = (folder / ("." + dest.filename().string() + ".tmp-" + newUUIDString())).string();
  fd_ = fs_->openExclusive(temp_);
  if (fd_ < 0) throw MergeError::writeFailed("cannot create " + temp_ + ": errno " + std::to_string(errno));
  // A trial header with zero offsets gives the final length, since offsets and preview sizes are
  // stored inline at fixed width. That lets pixels be written before the preview's size is known.
  pixelOffset_ = roundUp(header(0, 0, 0, preview_.outW, preview_.outH).size(), 16);
}

LinearDNGWriter::~LinearDNGWriter() { discard(); }

void LinearDNGWriter::discard() {
  if (finished_) return;
  // Set before the cleanup so that a later discard or the destructor does nothing. Closing twice
  // could hit a descriptor number that has been reused for another file.
  finished_ = true;
  fs_->close(fd_);
  fs_->unlink(temp_);
}

// Repeats until everything is written, because pwrite may accept fewer bytes than asked. An empty
// `failure` selects the message with errno.
void LinearDNGWriter::writeAll(const std::uint8_t* data, std::size_t size, off_t offset, const std::string& failure) {
  while (size > 0) {
    ssize_t n = fs_->pwrite(fd_, data, size, offset);
    // Zero counts as a failure too, as the loop would otherwise never advance.
    if (n < 1) {
      throw MergeError::writeFailed(failure.empty() ? "write failed (errno " + std::to_string(errno) + ")" : failure);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
}

void LinearDNGWriter::writeRows(std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t rows,
                                const std::uint16_t* samples) {
  static_assert(std::endian::native == std::endian::little, "samples are written in the machine's order");
  if (x0 == 0 && w == width_) {
    // Whole rows lie one after another in the file: one write for the block.
    auto offset = static_cast<off_t>(pixelOffset_) + y0 * width_ * 6;
    const auto size = static_cast<off_t>(rows * w * 6);
    writeAll(reinterpret_cast<const std::uint8_t*>(samples), static_cast<std::size_t>(size), offset, {});
    // Whole pages only: the page this block ends in is written back with
    // the next block, which fills it.
    const off_t from = offset / pageBytes * pageBytes, to = (offset + size) / pageBytes * pageBytes;
    if (to > from) fs_->startWriteback(fd_, from, to - from);
  } else {
    // A narrower block is not contiguous in the file, so each row gets its own write. No early
    // writeback is started; the sync in finish covers these rows.
    for (std::int64_t r = 0; r < rows; ++r) {
      auto offset = static_cast<off_t>(pixelOffset_) + ((y0 + r) * width_ + x0) * 6;
      writeAll(reinterpret_cast<const std::uint8_t*>(samples + r * w * 3), static_cast<std::size_t>(w * 6), offset,
               {});
    }
  }
  // Reached only when the writes succeeded, so the preview does not count a block that failed.
  preview_.add(x0, y0, w, rows, samples);
}

std::vector<std::uint8_t> LinearDNGWriter::previewJpeg(std::int64_t& width, std::int64_t& height) const {
  auto image = Image::make(preview_.outW, preview_.outH);
  for (std::int64_t y = 0; y < preview_.outH; ++y) {
    std::uint8_t* row = image->row(y);
    for (std::int64_t x = 0; x < preview_.outW; ++x) {
      auto cell = static_cast<std::size_t>(y * preview_.outW + x);
      // A cell that received no pixels has sum 0; dividing by 1 makes it black instead of NaN.
      double n = std::max(preview_.count[cell], 1.0f);
      for (std::size_t c = 0; c < 3; ++c) {
        // Mean, scaled to 0…1, then gain. A mean of 16384 with baselineEV 1 gives 0.25 × 2 = 0.5,
        // code 188. Values pushed above 1 by the gain become 255.
        row[x * 4 + static_cast<std::int64_t>(c)] =
            srgbPreviewByte(preview_.sum[cell * 3 + c] / n / 65535 * previewGain_);
      }
      row[x * 4 + 3] = 255;
    }
  }
  if (auto jpeg = encoder_(*image, 0.85); jpeg && !jpeg->empty()) {
    width = preview_.outW;
    height = preview_.outH;
    return *jpeg;
  }
  // The caller's size must describe the JPEG actually returned, because finish writes it into the
  // preview directory.
  width = 8;
  height = 8;
  return greyJpegBytes;
}

std::vector<std::uint8_t> LinearDNGWriter::header(std::uint32_t imageOffset, std::uint32_t previewOffset,
                                                  std::uint32_t previewLength, std::int64_t previewWidth,
                                                  std::int64_t previewHeight) const {
  // These fallbacks also feed the combined camera name below, so that entry is never blank.
  std::string make = info_.make.empty() ? "Zelto" : info_.make;
  std::string model = info_.model.empty() ? "Merged" : info_.model;
  auto w = static_cast<std::uint32_t>(width_), h = static_cast<std::uint32_t>(height_);
  // Listed in ascending tag order; a new entry must go in its place. The image is a single strip,
  // so rows per strip is h and the byte count w * h * 6, which fits 32 bits thanks to the
  // constructor's limit. Entries 330 and 34665 hold 0 until the directory positions are known.
  std::vector<Entry> ifd0 = {
      longs(254, 0), longs(256, w), longs(257, h), shorts(258, {16, 16, 16}), shorts(259, {1}), shorts(262, {34892}),
      ascii(271, make), ascii(272, model), longs(273, imageOffset),
      shorts(274, {static_cast<std::uint32_t>(std::clamp<std::int64_t>(info_.orientation, 1, 8))}), shorts(277, {3}),
      longs(278, h), longs(279, w * h * 6), shorts(284, {1}), ascii(305, "Zelto DuzadAvo"),
      ascii(306, dateText(info_.captureDate)), longs(330, 0), longs(34665, 0),
      bytes(50706, byteType, {1, 4, 0, 0}), bytes(50707, byteType, {1, 1, 0, 0}), ascii(50708, make + " " + model),
      longs(50717, 65535),
      srationals(50721, {3.2404542, -1.5371385, -0.4985314, -0.969266, 1.8760108, 0.041556, 0.0556434, -0.2040259,
                         1.0572252}),
      rationals(50728, {1, 1, 1}), srationals(50730, {baselineEV_}), shorts(50778, {21})};
  std::vector<Entry> exif;
  // The comparisons with 0 also leave out NaN.
  if (info_.shutter > 0) exif.push_back(rationals(33434, {info_.shutter}));
  if (info_.aperture > 0) exif.push_back(rationals(33437, {info_.aperture}));
  // The field is 16 bits wide, so larger values are capped at 65535 and fractions are cut off.
  if (info_.iso > 0) exif.push_back(shorts(34855, {static_cast<std::uint32_t>(std::min(info_.iso, 65535.0))}));
  exif.push_back(bytes(36864, undefinedType, {'0', '2', '3', '0'}));
  if (info_.captureDate) exif.push_back(ascii(36867, dateText(info_.captureDate)));
  if (info_.focalLength > 0) exif.push_back(rationals(37386, {info_.focalLength}));
  std::vector<Entry> prev = {
      longs(254, 1), longs(256, static_cast<std::uint32_t>(previewWidth)), longs(257, static_cast<std::uint32_t>(previewHeight)),
      shorts(258, {8, 8, 8}), shorts(259, {7}), shorts(262, {6}), longs(273, previewOffset), shorts(277, {3}),
      longs(278, static_cast<std::uint32_t>(previewHeight)), longs(279, previewLength), shorts(284, {1})};

  // A directory takes 2 bytes of count, 12 per entry and 4 for the next offset. With 26 entries
  // IFD0 ends at 8 + 312 + 6 = 326; six EXIF entries put the preview directory at 404, and its 11
  // entries put the values at 542.
  auto exifAt = static_cast<std::uint32_t>(8 + 12 * ifd0.size() + 6);
  auto prevAt = static_cast<std::uint32_t>(exifAt + 12 * exif.size() + 6);
  auto valuesAt = static_cast<std::uint32_t>(prevAt + 12 * prev.size() + 6);
  // Replaces the zeros with real offsets. Both are inline values, so the positions just computed
  // stay valid.
  for (Entry& e : ifd0) {
    if (e.tag == 330) e = longs(330, prevAt);
    if (e.tag == 34665) e = longs(34665, exifAt);
  }
  std::vector<std::uint8_t> out = {'I', 'I'};
  put16(out, 42);
  put32(out, 8);
  std::vector<std::uint8_t> values;
  // The three calls must follow the order used for exifAt and prevAt, with `values` appended last,
  // or the stored offsets point elsewhere.
  writeIfd(out, ifd0, values, valuesAt);
  writeIfd(out, exif, values, valuesAt);
  writeIfd(out, prev, values, valuesAt);
  out.insert(out.end(), values.begin(), values.end());
  return out;
}

std::string LinearDNGWriter::finish() {
  std::int64_t pw = 0, ph = 0;
  std::vector<std::uint8_t> jpeg = previewJpeg(pw, ph);
  auto imageLength = static_cast<std::uint64_t>(width_ * height_ * 6);
  // The pixel area ends at pixelOffset_ plus the full image size whether or not every row was
  // written, so the preview cannot overlap it.
  std::uint32_t previewOffset = roundUp(pixelOffset_ + imageLength, 4);
  writeAll(jpeg.data(), jpeg.size(), previewOffset, "preview write failed");
  std::vector<std::uint8_t> head = header(pixelOffset_, previewOffset, static_cast<std::uint32_t>(jpeg.size()), pw, ph);
  // Goes into the space kept free before pixelOffset_. It is a single call, and a short write
  // counts as failure. A throw up to and including the sync leaves finished_ false, so discard
  // still removes the temporary file.
  if (fs_->pwrite(fd_, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) {
    throw MergeError::writeFailed("header write failed");
  }
  // Must come before publishing, so that the public name does not appear for contents that may
  // still be lost.
  if (fs_->fsync(fd_) != 0) throw MergeError::writeFailed("write failed (errno " + std::to_string(errno) + ")");
  fs_->close(fd_);
  // The descriptor is closed, so discard must not touch it again. From here on finish removes the
  // temporary name itself, and finished() is true even if publishing fails.
  finished_ = true;

  std::string candidate;
  int error = 0;
  for (int n = 1; n <= 1000; ++n) {
    candidate = numberedDestination(url_, n);
    // link fails with EEXIST instead of replacing, so testing and claiming the name are one step.
    // Afterwards both names refer to the same file and the temporary one can go.
    if (fs_->link(temp_, candidate) == 0) {
      fs_->unlink(temp_);
      error = 0;
      break;
    }
    error = errno;
    // Any other error, such as a file system without hard links, leads to the exclusive rename.
    // That moves the temporary name itself, so no unlink follows.
    if (error != EEXIST) {
      if (fs_->renameNoReplace(temp_, candidate) == 0) {
        error = 0;
        break;
      }
      error = errno;
    }
    // A taken name moves on to the next number; other errors would not be cured by one. If all
    // 1000 names are taken, error is still EEXIST and the throw below reports it.
    if (error != EEXIST) break;
  }
  if (error != 0) {
    fs_->unlink(temp_);
    throw MergeError::writeFailed("cannot publish " + candidate + ": errno " + std::to_string(error));
  }
  // The new name is durable only once its folder is synced; a failure here
  // only weakens durability, the file itself is complete and synced.
  fs_->syncFolder(fs::path(url_).parent_path().string());
  return candidate;
}

}  // namespace zelto
