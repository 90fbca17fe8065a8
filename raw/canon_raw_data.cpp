#include "raw/canon_raw_data.h"

#include <algorithm>
#include <cstring>

#include "raw/embedded_jpeg_reader.h"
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
std::vector<std::uint8_t> readRange(const ByteSource& source, const path& file, std::int64_t offset,
                                    std::int64_t length) {
  std::vector<std::uint8_t> bytes;
  if (offset >= 0 && static_cast<std::uint64_t>(offset) < source.size()) {
    bytes.resize(static_cast<std::size_t>(
        std::min(static_cast<std::uint64_t>(length), source.size() - static_cast<std::uint64_t>(offset))));
    if (!source.read(static_cast<std::uint64_t>(offset), bytes)) bytes.clear();
  }
  if (bytes.empty()) throw RawError::unpackFailed(-1, "the image data cannot be read from the file", file);
  return bytes;
}

// The active area of the raw image goes to the mosaic's pixels, the
// columns left and right of it to `border` (rows of raw_width - width
// samples), the rows above and below it nowhere.
class ActiveAreaSink final : public LosslessJpeg::Sink {
 public:
  explicit ActiveAreaSink(const libraw_image_sizes_t& sz)
      : top_(sz.top_margin),
        left_(sz.left_margin),
        width_(sz.width),
        height_(sz.height),
        borderWidth_(std::size_t{sz.raw_width} - sz.width),
        pixels_(width_ * height_),
        border_(borderWidth_ * height_),
        discarded_(sz.raw_width) {}

  std::span<std::uint16_t> room(std::size_t row, std::size_t x, std::size_t n) override {
    if (row < top_ || row >= top_ + height_) {
      return std::span(discarded_).first(std::min(n, discarded_.size()));
    }
    const std::size_t r = row - top_;
    if (x < left_) return std::span(border_).subspan(r * borderWidth_ + x, std::min(n, left_ - x));
    if (x < left_ + width_) {
      return std::span(pixels_).subspan(r * width_ + x - left_, std::min(n, left_ + width_ - x));
    }
    const std::size_t at = x - width_;  // in the border row
    return std::span(border_).subspan(r * borderWidth_ + at, std::min(n, borderWidth_ - at));
  }

  // The sample of raw row top + r and column c, outside the active area.
  std::uint16_t borderAt(std::size_t r, std::size_t c) const {
    return border_[r * borderWidth_ + (c < left_ ? c : c - width_)];
  }

  std::vector<std::uint16_t> takePixels() { return std::move(pixels_); }

 private:
  std::size_t top_, left_, width_, height_, borderWidth_;
  std::vector<std::uint16_t> pixels_;
  std::vector<std::uint16_t> border_;
  std::vector<std::uint16_t> discarded_;  // rows above and below
};

// LibRaw's unpack measures the black level of each CFA colour on the masked
// border: the rows of the active area, from column 2 to 2 before it and from
// 2 after it to the edge. It uses those levels when fewer of the pixels are
// 0 than there are of the first colour and every colour has some; then it
// moves the common part of the four into `black`. Sums wrap at 32 bits as
// LibRaw's do.
void setBlackFromMasks(libraw_data_t* p, const ActiveAreaSink& sink) {
  const libraw_image_sizes_t& sz = p->sizes;
  const std::int64_t left = sz.left_margin, width = sz.width, rawWidth = sz.raw_width;
  const std::int64_t columns[2][2] = {{2, left - 2}, {left + width + 2, rawWidth}};
  std::uint32_t sum[4] = {}, count[4] = {}, zero = 0;
  const unsigned filters = p->idata.filters;
  for (std::size_t r = 0; r < sz.height; ++r) {
    for (const auto& span : columns) {
      for (std::int64_t col = span[0]; col < span[1]; ++col) {
        const std::int64_t c = col - left;
        const unsigned colour = filters >> ((((r << 1) & 14) | (c & 1)) << 1) & 3;
        const std::uint16_t value = sink.borderAt(r, static_cast<std::size_t>(col));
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
  bool noMasks = true;
  for (const auto& m : sz.mask)
    noMasks = noMasks && m[0] == 0 && m[1] == 0 && m[2] == 0 && m[3] == 0;
  const bool activeInside = sz.width > 0 && sz.height > 0 &&
                            std::int64_t{sz.left_margin} + sz.width <= sz.raw_width &&
                            std::int64_t{sz.top_margin} + sz.height <= sz.raw_height;
  const std::int64_t fileSize = inputSize(LibRawParsed::of(p));
  return std::strncmp(p->idata.make, "Canon", sizeof p->idata.make) == 0 &&
         p->idata.dng_version == 0 && p->idata.raw_count <= 1 && (u.load_flags & 1) == 0 &&
         sz.raw_width != 3984 && sz.raw_width > 0 && sz.raw_height > 0 && sliced == sz.raw_width &&
         noMasks && activeInside && u.data_offset > 0 && u.data_offset < fileSize &&
         identityCurve(p);
}

std::vector<std::uint16_t> CanonRawData::decodeActiveArea(libraw_data_t* p, const path& file) {
  return decodeActiveArea(p, FileByteSource(file), file);
}

std::vector<std::uint16_t> CanonRawData::decodeActiveArea(libraw_data_t* p, const ByteSource& source,
                                                          const path& file) {
  const unpacker_data_t& u = unpacker(p);
  const std::int64_t length = u.data_size > 0 ? std::int64_t{u.data_size} : INT64_MAX;
  const std::vector<std::uint8_t> bytes = readRange(source, file, u.data_offset, length);
  ActiveAreaSink sink(p->sizes);
  std::optional<LosslessJpeg> jpeg;
  try {
    jpeg.emplace(LosslessJpeg::parse(bytes));
  } catch (const RawError& e) {
    throw RawError::unpackFailed(e.code, e.message, file);
  }
  try {
    jpeg->decode(sink, p->sizes.raw_width, p->sizes.raw_height, sliceWidths(p));
  } catch (const RawError& e) {
    // A stream whose markers we read but whose data breaks off or holds
    // codes it cannot: the data itself is damaged.
    throw DamagedData(e.message, file);
  }
  setBlackFromMasks(p, sink);
  return sink.takePixels();
}

}  // namespace zelto
