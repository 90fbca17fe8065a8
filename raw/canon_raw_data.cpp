#include "raw/canon_raw_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "raw/libraw_parsed.h"
#include "raw/lossless_jpeg.h"
#include "raw/raw_types.h"

namespace zelto {
namespace {

using std::filesystem::path;

// The black levels follow this version's unpack (see setBlackFromMasks).
constexpr bool kKnownLibRaw = LIBRAW_MAJOR_VERSION == 0 && LIBRAW_MINOR_VERSION == 20;

const unpacker_data_t& unpacker(const libraw_data_t* p) {
  return LibRawParsed::internals(LibRawParsed::of(p)).unpacker_data;
}

bool identityCurve(const libraw_data_t* p) {
  for (unsigned i = 0; i < 0x10000; ++i) {
    if (p->color.curve[i] != i) return false;
  }
  return true;
}

// The widths of the vertical slices the stream fills, left to right.
std::vector<std::size_t> sliceWidths(const libraw_data_t* p) {
  const unpacker_data_t& u = unpacker(p);
  if (u.cr2_slice[0] == 0) return {p->sizes.raw_width};
  std::vector<std::size_t> widths(u.cr2_slice[0], u.cr2_slice[1]);
  widths.push_back(u.cr2_slice[2]);
  return widths;
}

// The bytes of `file` in [offset, offset + length), short at the file's end.
std::vector<std::uint8_t> readRange(const path& file, std::int64_t offset, std::int64_t length) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw RawError::openFailed(-1, "cannot open the file: " + std::string(std::strerror(errno)), file);
  struct stat st {};
  std::vector<std::uint8_t> bytes;
  if (::fstat(fd, &st) == 0 && offset >= 0 && offset < st.st_size) {
    bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(length, st.st_size - offset)));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  }
  ::close(fd);
  if (bytes.empty()) throw RawError::unpackFailed(-1, "the image data lie outside the file", file);
  return bytes;
}

// LibRaw's unpack measures the black level of each CFA colour on the masked
// border left of the active area (two columns in from the edge) and right
// of it, and uses it when fewer of those pixels are 0 than there are of the
// first colour and every colour has some; then it moves the common part of
// the four into `black`. Sums wrap at 32 bits as LibRaw's do.
void setBlackFromMasks(libraw_data_t* p, const std::vector<std::uint16_t>& raw) {
  const libraw_image_sizes_t& sz = p->sizes;
  int mask[8][4];
  std::memcpy(mask, sz.mask, sizeof mask);
  const int top = sz.top_margin, left = sz.left_margin;
  if (!(mask[0][3] > 0)) {
    mask[0][1] = mask[1][1] += 2;
    mask[0][3] -= 2;
    mask[0][0] = mask[1][0] = top;
    mask[0][2] = mask[1][2] = top + sz.height;
    mask[0][3] += left;
    mask[1][1] += left + sz.width;
    mask[1][3] += sz.raw_width;
  }
  std::uint32_t sum[4] = {}, count[4] = {}, zero = 0;
  const unsigned filters = p->idata.filters;
  for (const auto& m : mask) {
    for (int row = std::max(m[0], 0); row < std::min<int>(m[2], sz.raw_height); ++row) {
      for (int col = std::max(m[1], 0); col < std::min<int>(m[3], sz.raw_width); ++col) {
        const int r = row - top, c = col - left;
        const unsigned colour = filters >> ((((r << 1) & 14) | (c & 1)) << 1) & 3;
        const std::uint16_t value = raw[std::size_t(row) * sz.raw_width + std::size_t(col)];
        sum[colour] += value;
        ++count[colour];
        zero += value == 0;
      }
    }
  }
  unsigned* cblack = p->color.cblack;
  if (zero < count[0] && count[1] && count[2] && count[3]) {
    for (int c = 0; c < 4; ++c) cblack[c] = sum[c] / count[c];
    p->color.black = cblack[4] = cblack[5] = 0;
  }
  const unsigned common = std::min({cblack[0], cblack[1], cblack[2], cblack[3]});
  for (int c = 0; c < 4; ++c) cblack[c] -= common;
  p->color.black += common;
}

}  // namespace

bool CanonRawData::answersFor(const libraw_data_t* p) {
  if (!kKnownLibRaw) return false;
  libraw_decoder_info_t info{};
  // libraw_get_decoder_info takes a non-const handle but only reads it.
  if (libraw_get_decoder_info(const_cast<libraw_data_t*>(p), &info) != 0 || !info.decoder_name ||
      std::strcmp(info.decoder_name, "lossless_jpeg_load_raw()") != 0) {
    return false;
  }
  const unpacker_data_t& u = unpacker(p);
  const libraw_image_sizes_t& sz = p->sizes;
  std::uint64_t sliced = sz.raw_width;
  if (u.cr2_slice[0] != 0) {
    if (u.cr2_slice[1] == 0 || u.cr2_slice[2] == 0) return false;
    sliced = std::uint64_t{u.cr2_slice[0]} * u.cr2_slice[1] + u.cr2_slice[2];
  }
  const std::int64_t fileSize = inputSize(LibRawParsed::of(p));
  return std::strncmp(p->idata.make, "Canon", sizeof p->idata.make) == 0 &&
         p->idata.dng_version == 0 && p->idata.raw_count <= 1 && (u.load_flags & 1) == 0 &&
         sz.raw_width != 3984 && sz.raw_width > 0 && sz.raw_height > 0 && sliced == sz.raw_width &&
         u.data_offset > 0 && u.data_offset < fileSize && identityCurve(p);
}

std::vector<std::uint16_t> CanonRawData::decode(libraw_data_t* p, const path& file) {
  const unpacker_data_t& u = unpacker(p);
  const std::int64_t length = u.data_size > 0 ? std::int64_t{u.data_size} : INT64_MAX;
  const std::vector<std::uint8_t> bytes = readRange(file, u.data_offset, length);
  const std::size_t width = p->sizes.raw_width, height = p->sizes.raw_height;
  std::vector<std::uint16_t> raw(width * height);
  try {
    LosslessJpeg::parse(bytes).decode(raw, width, sliceWidths(p));
  } catch (const RawError& e) {
    throw RawError::unpackFailed(e.code, e.message, file);
  }
  setBlackFromMasks(p, raw);
  return raw;
}

}  // namespace zelto
