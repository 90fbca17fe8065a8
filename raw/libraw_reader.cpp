#include "raw/libraw_reader.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/unicode.h"
#include "platform/core/warm_memory.h"
#include "raw/canon_raw_data.h"
#include "raw/embedded_jpeg_reader.h"
#include "raw/libraw_parsed.h"
#include "raw/thumbnail_choice.h"

#if defined(__SANITIZE_THREAD__)
// LibRaw turns capture dates into instants with mktime(), and with TZ unset
// glibc's tzset_internal frees and re-duplicates its copy of the zone name
// on every call. glibc runs it under its own internal lock, which
// ThreadSanitizer cannot see, so concurrent parses are reported as a race on
// that string although they are ordered. Only that report is silenced.
extern "C" const char* __tsan_default_suppressions() { return "race:tzset_internal\n"; }
#endif

namespace zelto {
namespace {

std::string libRawText(int code) { return libraw_strerror(code); }

// LibRaw's text fields are fixed-size arrays that need not be terminated.
std::string fieldText(const char* field, std::size_t size) {
  return repairedUTF8(std::string_view(field, strnlen(field, size)));
}

// LibRaw's handles: setting one up clears a few hundred kilobytes and
// closing one frees what it allocated, so both happen between requests (see
// LibRawReader::tidy): a request takes the spare handle made after the last
// one, and leaves its own to be closed after the reply has gone.
struct Handles {
  libraw_data_t* spare = nullptr;
  std::vector<libraw_data_t*> used;
  std::vector<libraw_processed_image_t*> images;  // held decoded images
};

Handles& handles() {
  static Handles h;
  return h;
}

// One LibRaw handle over the file's bytes for one operation; closing it
// frees everything LibRaw allocated for the file. LibRaw reads the bytes in
// place: its parser seeks and reads a few bytes at a time, which through a
// file stream would each be a system call.
class Session {
 public:
  explicit Session(LibRawReader::Bytes file) {
    keepFreedMemoryWarm();  // a handle is about 750 KB, freed per file
    if (file.empty()) throw RawError::openFailed(LIBRAW_IO_ERROR, libRawText(LIBRAW_IO_ERROR), {});
    p = std::exchange(handles().spare, nullptr);
    if (!p) p = libraw_init(0);
    if (!p) throw RawError::openFailed(-1, "libraw_init failed", {});
    // LibRaw's buffer stream only reads through the pointer it is given.
    const int r = libraw_open_buffer(p, const_cast<std::uint8_t*>(file.data()), file.size());
    if (r != 0) {
      handles().used.push_back(p);
      throw RawError::openFailed(r, libRawText(r), {});
    }
  }
  ~Session() { handles().used.push_back(p); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The whole file is in memory: a read past its end is a file cut short.
  [[noreturn]] void failUnpack(int code) const {
    throw RawError::unpackFailed(code, code == LIBRAW_IO_ERROR ? std::string(kFileEndsEarly) : libRawText(code), {});
  }

  libraw_data_t* p = nullptr;
};

std::int64_t orientationOf(const libraw_data_t* p) {
  return ImageOrientation::fromLibRawFlip(p->sizes.flip);
}

// The unpacked thumbnail's facts and bytes, left in the handle's buffer.
LibRawReader::HeldPreview extractThumbnail(const libraw_data_t* p) {
  const libraw_thumbnail_t& t = p->thumbnail;
  if (!t.thumb || t.tlength == 0) throw RawError::noPreview({});
  LibRawReader::HeldPreview held;
  EmbeddedPreview& preview = held.preview;
  preview.format = t.tformat == LIBRAW_THUMBNAIL_JPEG ? EmbeddedPreview::Format::jpeg
                                                      : EmbeddedPreview::Format::bitmap;
  held.bytes = {reinterpret_cast<const std::uint8_t*>(t.thumb), t.tlength};
  preview.width = t.twidth;
  preview.height = t.theight;
  preview.orientation = orientationOf(p);
  return held;
}

EmbeddedPreview copied(LibRawReader::HeldPreview held) {
  held.preview.data.assign(held.bytes.begin(), held.bytes.end());
  return std::move(held.preview);
}

// LibRaw 0.20 unpacks a thumbnail trusting what it parsed, and writes past
// its buffers where offset, length, format and size disagree (malformed
// Kodak and Nikon headers). So they are checked against the file and each
// other first; a thumbnail that fails is no preview. Checks are in 64 bits.
bool plausibleThumbnail(const libraw_data_t* p) {
  constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;  // 128 MP
  const LibRaw& r = LibRawParsed::of(p);
  const libraw_internal_data_t& in = LibRawParsed::internals(r);
  const std::int64_t fileSize = inputSize(r);
  const std::int64_t offset = in.internal_data.toffset;
  const std::int64_t length = p->thumbnail.tlength;
  const std::int64_t w = p->thumbnail.twidth, h = p->thumbnail.theight;
  if (offset <= 0 || offset >= fileSize || length > fileSize - offset) return false;
  const LibRawParsed::Method writer = LibRawParsed::writeThumb(r);
  if (LibRawParsed::thumbLoadRaw(r)) {
    // Compressed bitmaps (Kodak): LibRaw's own estimate of their data.
    return w >= 8 && h >= 8 && w * h <= kMaxPixels && w * h / 3 <= fileSize - offset;
  }
  if (LibRawParsed::writesJpeg(writer)) return length >= 4;
  if (LibRawParsed::writesUncompressedBitmap(writer)) {
    const std::int64_t colours = in.unpacker_data.thumb_misc >> 5 & 7;
    const std::int64_t bytes = std::max<std::int64_t>(1, (in.unpacker_data.thumb_misc & 31) / 8);
    return w > 0 && h > 0 && w * h <= kMaxPixels && (colours == 1 || colours == 3) &&
           w * h * colours * bytes <= fileSize - offset;
  }
  return false;  // a writer this check does not know
}

// The mosaic's declared sizes against each other and the file, before
// LibRaw allocates and fills buffers from them.
bool plausibleMosaic(const libraw_data_t* p) {
  const LibRaw& r = LibRawParsed::of(p);
  const libraw_image_sizes_t& sz = p->sizes;
  const std::int64_t rw = sz.raw_width, rh = sz.raw_height;
  if (rw == 0 || rh == 0 || sz.width == 0 || sz.height == 0) return false;
  if (std::int64_t{sz.left_margin} + sz.width > rw || std::int64_t{sz.top_margin} + sz.height > rh) return false;
  const std::int64_t dataOffset = LibRawParsed::internals(r).unpacker_data.data_offset;
  return dataOffset >= 0 && dataOffset < inputSize(r);
}

LibRawReader::HeldPreview defaultThumbnail(Session& s) {
  if (!plausibleThumbnail(s.p)) throw RawError::noPreview({});
  const int r = libraw_unpack_thumb(s.p);
  if (r == LIBRAW_NO_THUMBNAIL || r == LIBRAW_UNSUPPORTED_THUMBNAIL) {
    throw RawError::noPreview({});
  }
  if (r != 0) s.failUnpack(r);
  return extractThumbnail(s.p);
}

// A DNG's BaselineExposure in EV; 0 for other files, a DNG without the tag
// (LibRaw leaves its -999 marker then) or an implausible value.
float baselineExposureOf(const libraw_data_t* p) {
  const float ev = p->color.dng_levels.baseline_exposure;
  const bool given = p->idata.dng_version != 0 && std::isfinite(ev) && std::fabs(ev) <= 16.0f;
  return given ? ev : 0.0f;
}

RawMosaic placeholderMosaic(const libraw_data_t* p) {
  RawMosaic m;
  m.width = p->sizes.width;
  m.height = p->sizes.height;
  m.orientation = orientationOf(p);
  m.make = fieldText(p->idata.make, sizeof p->idata.make);
  m.model = fieldText(p->idata.model, sizeof p->idata.model);
  return m;
}

bool handledSensor(const libraw_data_t* p) {
  const unsigned filters = p->idata.filters;
  return p->rawdata.ioparams.fuji_width == 0 && p->idata.is_foveon == 0 &&
         p->idata.colors == 3 && std::fabs(p->sizes.pixel_aspect - 1.0) < 0.001 &&
         std::strncmp(p->idata.cdesc, "RGBG", sizeof p->idata.cdesc) == 0 &&
         (filters > 1000 || filters == 9);
}

// The black levels LibRaw keeps beyond the base: four per-colour offsets,
// then an optional rows × cols pattern.
struct BlackPattern {
  const unsigned* cb;
  unsigned rows = 0;
  unsigned cols = 0;
  bool valid = false;

  explicit BlackPattern(const unsigned* cblack) : cb(cblack), rows(cblack[4]), cols(cblack[5]) {
    valid = rows != 0 && cols != 0 &&
            static_cast<std::uint64_t>(rows) * cols + 6 <= LIBRAW_CBLACK_SIZE;
  }
  float at(unsigned m, unsigned n) const { return static_cast<float>(cb[6 + cols * m + n]); }

  // Mean of the pattern entries sharing the parity of a 2×2 Bayer cell.
  float bayerCellMean(unsigned row, unsigned col) const {
    if (!valid) return 0;
    float sum = 0;
    int count = 0;
    for (unsigned m = 0; m < rows; ++m) {
      if (rows != 1 && m % 2 != row % 2) continue;
      for (unsigned n = 0; n < cols; ++n) {
        if (cols != 1 && n % 2 != col % 2) continue;
        sum += at(m, n);
        ++count;
      }
    }
    return count ? sum / static_cast<float>(count) : 0;
  }
};

// The largest value of the smallest common sensor bit depth (12, 14 or 16
// bits) that holds `value`.
float fullRangeHolding(std::uint16_t value) {
  for (int bits : {12, 14}) {
    if (value < (1u << bits)) return static_cast<float>((1u << bits) - 1);
  }
  return 65535;
}

// LibRaw clips every value above the level it declares; when the sensor
// data go beyond it, the processed image keeps them up to the full range of
// their bits, as the mosaic does.
void raiseMaximumToTheData(libraw_data_t* p) {
  const std::uint16_t* raw = p->rawdata.raw_image;
  if (!raw || p->sizes.raw_pitch < 2u * p->sizes.raw_width) return;
  const std::size_t stride = p->sizes.raw_pitch / 2;
  std::uint16_t brightest = 0;
  for (std::size_t row = 0; row < p->sizes.raw_height; ++row) {
    const std::uint16_t* line = raw + row * stride;
    brightest = std::max(brightest, *std::max_element(line, line + p->sizes.raw_width));
  }
  // The processing restores the colour data saved at unpack, so the level
  // goes in as the user's saturation level.
  if (brightest > p->color.maximum) p->params.user_sat = static_cast<int>(fullRangeHolding(brightest));
}

// The active area must lie inside the raw rows of `pitch` samples.
void checkActiveArea(const libraw_image_sizes_t& sz, std::size_t pitch) {
  const std::size_t W = sz.width, H = sz.height, T = sz.top_margin, L = sz.left_margin;
  if (W == 0 || H == 0 || T + H > sz.raw_height || L + W > sz.raw_width || L + W > pitch) {
    throw RawError::unpackFailed(-1, "inconsistent active area", {});
  }
}

// The brightest value of a mosaic's pixels.
std::uint16_t brightest(const std::vector<std::uint16_t>& pixels) {
  std::uint16_t maxValue = 0;
  for (std::uint16_t v : pixels) maxValue = std::max(maxValue, v);
  return maxValue;
}

// Everything of a mosaic but its pixels, from the handle's levels, pattern
// and colour data and the brightest value of the active area.
void describeMosaic(RawMosaic& m, libraw_data_t* p, std::uint16_t maxValue) {
  const float base = static_cast<float>(p->color.black);
  const unsigned* cb = p->color.cblack;
  const BlackPattern pattern(cb);
  float meanBlack = 0;
  m.isBayer = p->idata.filters > 1000;
  m.pattern = m.isBayer ? RawMosaic::Pattern::bayer : RawMosaic::Pattern::xtrans;
  if (m.isBayer) {
    for (unsigned cell = 0; cell < 4; ++cell) {
      const unsigned row = cell / 2, col = cell % 2;
      const int c = libraw_COLOR(p, static_cast<int>(row), static_cast<int>(col));
      m.libRawCFA.push_back(static_cast<std::uint8_t>(c));
      m.cfa.push_back(static_cast<std::uint8_t>(c == 3 ? 1 : c));
      m.blackLevel.push_back(base + static_cast<float>(cb[c]) + pattern.bayerCellMean(row, col));
    }
    for (float b : m.blackLevel) meanBlack += b;
    meanBlack *= 0.25f;
  } else {
    for (unsigned k = 0; k < 36; ++k) {
      const unsigned row = k / 6, col = k % 6;
      const int c = libraw_COLOR(p, static_cast<int>(row), static_cast<int>(col));
      m.cfa6.push_back(static_cast<std::uint8_t>(c == 3 ? 1 : (c == 0 || c == 1 ? c : 2)));
      float level = base + static_cast<float>(cb[c]);
      if (pattern.valid) level += pattern.at(row % pattern.rows, col % pattern.cols);
      m.blackLevel6.push_back(level);
    }
    for (float b : m.blackLevel6) meanBlack += b;
    meanBlack /= 36;
  }

  // A frame whose brightest value lies in the top quarter of the nominal
  // range, but below it, clips at its brightest value. Data beyond the
  // declared level (16-bit scanner files declaring 14 bits) clip at the full
  // range of the file's bit depth instead of losing every brighter pixel.
  const float nominal = static_cast<float>(p->color.maximum);
  const float headroom = static_cast<float>(maxValue) - meanBlack;
  const float range = nominal - meanBlack;
  if (static_cast<float>(maxValue) > nominal)
    m.whiteLevel = fullRangeHolding(maxValue);
  else
    m.whiteLevel = headroom > 0 && 0.75f * range < headroom && headroom < range
                       ? static_cast<float>(maxValue)
                       : nominal;
  m.nominalWhiteLevel = nominal;

  const float* camMul = p->color.cam_mul;
  const bool asShot = camMul[0] > 0 && camMul[1] > 0 && camMul[2] > 0;
  const float* multipliers = asShot ? camMul : p->color.pre_mul;
  m.cameraMultipliers.assign(multipliers, multipliers + 4);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      m.cameraToSRGB.push_back(p->color.rgb_cam[r][c]);
      m.xyzToCamera.push_back(p->color.cam_xyz[r][c]);
    }
  }
  m.orientation = orientationOf(p);
  m.baselineExposure = baselineExposureOf(p);
  m.make = fieldText(p->idata.make, sizeof p->idata.make);
  m.model = fieldText(p->idata.model, sizeof p->idata.model);
}

RawError sizesDoNotFit() {
  return RawError::unpackFailed(-1, "the declared image sizes do not fit the file", {});
}

}  // namespace

void LibRawReader::tidy() {
  Handles& h = handles();
  for (libraw_processed_image_t* img : h.images) libraw_dcraw_clear_mem(img);
  h.images.clear();
  for (libraw_data_t* p : h.used) libraw_close(p);
  h.used.clear();
  if (!h.spare) h.spare = libraw_init(0);
}

bool LibRawReader::selectsAmongThumbnails() {
#if ZELTO_LIBRAW_HAS_THUMBS_LIST
  return true;
#else
  return false;
#endif
}

RawMetadata LibRawReader::metadata(Bytes file) {
  Session s(file);
  const libraw_data_t* p = s.p;
  RawMetadata m;
  m.make = fieldText(p->idata.make, sizeof p->idata.make);
  m.model = fieldText(p->idata.model, sizeof p->idata.model);
  m.lens = fieldText(p->lens.Lens, sizeof p->lens.Lens);
  m.iso = p->other.iso_speed;
  m.shutter = p->other.shutter;
  m.aperture = p->other.aperture;
  m.focalLength = p->other.focal_len;
  if (p->other.timestamp >= 1) m.captureDate = timeFromUnixSeconds(std::int64_t{p->other.timestamp});
  m.width = p->sizes.iwidth;
  m.height = p->sizes.iheight;
  m.orientation = orientationOf(p);
  return m;
}

EmbeddedPreview LibRawReader::thumbnail(Bytes file) { return copied(heldThumbnail(file)); }

EmbeddedPreview LibRawReader::thumbnail(Bytes file, std::int64_t minLongEdge) {
  return copied(heldThumbnail(file, minLongEdge));
}

LibRawReader::HeldPreview LibRawReader::heldThumbnail(Bytes file) {
  Session s(file);
  return defaultThumbnail(s);
}

LibRawReader::HeldPreview LibRawReader::heldThumbnail(Bytes file, std::int64_t minLongEdge) {
  Session s(file);
#if ZELTO_LIBRAW_HAS_THUMBS_LIST
  const libraw_data_t* p = s.p;
  std::vector<ThumbnailEntry> entries;
  const int listed = std::clamp(p->thumbs_list.thumbcount, 0, 8);
  for (int i = 0; i < listed; ++i) {
    const auto& t = p->thumbs_list.thumblist[i];
    entries.push_back({static_cast<int>(t.tformat), t.twidth, t.theight, t.tlength});
  }
  const auto index = selectThumbnail(entries, p->sizes.iwidth, p->sizes.iheight, minLongEdge);
  if (!index || !plausibleThumbnail(s.p) ||
      libraw_unpack_thumb_ex(s.p, static_cast<int>(*index)) != 0) {
    return defaultThumbnail(s);
  }
  HeldPreview chosen = extractThumbnail(s.p);
  if (chosen.preview.format == EmbeddedPreview::Format::bitmap) {
    try {
      HeldPreview main = heldThumbnail(file);
      if (main.preview.format == EmbeddedPreview::Format::jpeg) return main;
    } catch (const RawError&) {
      // The bitmap already chosen stands; the main thumbnail was only a
      // hoped-for JPEG replacement.
    }
  }
  return chosen;
#else
  (void)minLongEdge;
  return defaultThumbnail(s);
#endif
}

RawMosaic LibRawReader::mosaic(Bytes file, bool ownCanonDecoder) {
  Session s(file);
  libraw_data_t* p = s.p;
  // Checked on the parsed file so that an unsupported sensor costs no unpack.
  if (!handledSensor(p)) return placeholderMosaic(p);
  if (!plausibleMosaic(p)) throw sizesDoNotFit();

  std::string damage;
  if (ownCanonDecoder && CanonRawData::answersFor(p)) {
    try {
      RawMosaic m;
      m.pixels = CanonRawData::decodeActiveArea(p, MemoryByteSource(file), {});
      m.width = p->sizes.width;
      m.height = p->sizes.height;
      describeMosaic(m, p, brightest(m.pixels));
      return m;
    } catch (const CanonRawData::DamagedData& e) {
      // LibRaw reads what it can of them below; the mosaic says they are damaged.
      damage = "the image data is damaged (" + e.message + ")";
    } catch (const RawError&) {
      // Data our decoder refuses go to LibRaw, which reads them with its
      // own tolerance and errors, as every other file.
    }
  }

  if (const int r = libraw_unpack(p); r != 0) s.failUnpack(r);
  // Some layouts are only known once the data is unpacked (the rotated-sensor
  // marker is filled in by the unpack).
  if (!p->rawdata.raw_image || !handledSensor(p)) return placeholderMosaic(p);
  const libraw_image_sizes_t& sz = p->sizes;
  const std::size_t pitch = sz.raw_pitch / 2;
  checkActiveArea(sz, pitch);
  const std::size_t W = sz.width, H = sz.height, T = sz.top_margin, L = sz.left_margin;
  RawMosaic m;
  m.width = static_cast<std::int64_t>(W);
  m.height = static_cast<std::int64_t>(H);
  m.pixels.resize(W * H);
  std::uint16_t maxValue = 0;
  for (std::size_t r = 0; r < H; ++r) {
    const std::uint16_t* src = p->rawdata.raw_image + (T + r) * pitch + L;
    std::uint16_t* dst = m.pixels.data() + r * W;
    for (std::size_t c = 0; c < W; ++c) {
      dst[c] = src[c];
      maxValue = std::max(maxValue, src[c]);
    }
  }
  describeMosaic(m, p, maxValue);
  m.damage = std::move(damage);
  return m;
}

DecodedImage LibRawReader::decode(Bytes file) {
  HeldImage held = heldDecode(file);
  held.image.rgb16.resize(held.samples.size() / 2);
  std::memcpy(held.image.rgb16.data(), held.samples.data(), held.samples.size());
  return std::move(held.image);
}

LibRawReader::HeldImage LibRawReader::heldDecode(Bytes file) {
  Session s(file);
  libraw_data_t* p = s.p;
  p->params.output_bps = 16;
  p->params.use_camera_wb = 1;
  p->params.no_auto_bright = 1;
  p->params.gamm[0] = 1.0;
  p->params.gamm[1] = 1.0;
  if (!plausibleMosaic(p)) throw sizesDoNotFit();
  if (const int r = libraw_unpack(p); r != 0) s.failUnpack(r);
  raiseMaximumToTheData(p);
  if (const int r = libraw_dcraw_process(p); r != 0) s.failUnpack(r);

  int err = 0;
  libraw_processed_image_t* img = libraw_dcraw_make_mem_image(p, &err);
  if (!img || err != 0) {
    if (img) libraw_dcraw_clear_mem(img);
    s.failUnpack(err);
  }
  // Freed with the handle, by the next tidy, on every path out of here.
  handles().images.push_back(img);
  const std::size_t samples = std::size_t{img->colors} * img->width * img->height;
  if (samples == 0 || img->bits != 16 || img->data_size < samples * 2) {
    throw RawError::unpackFailed(-1, "empty output", {});
  }
  if (img->colors != 3) {
    throw RawError::unpackFailed(-1, "the developed image has " + std::to_string(img->colors) +
                                         " samples a pixel, not red, green and blue", {});
  }
  HeldImage out;
  out.image.width = img->width;
  out.image.height = img->height;
  out.samples = {img->data, samples * 2};
  return out;
}

}  // namespace zelto
