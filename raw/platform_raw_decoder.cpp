#include "raw/platform_raw_decoder.h"

#include <exiv2/exiv2.hpp>
#include <libopenraw/libopenraw.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {
namespace {

using std::filesystem::path;

constexpr const char* kExivOpenFailed = "exiv2 could not open file";
constexpr const char* kOpenRawFailed = "libopenraw could not decode file";
constexpr int kMaxPreviewEdge = 8192;
constexpr int kJpegQuality = 90;

// exiv2 keeps process-wide state (the XMP toolkit, the log level) that must
// be set up once before threads read files concurrently.
void initExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

// The photo opened as a regular file, without waiting (its name may stand
// for a named pipe or a device by now), for exiv2 to open by the open
// file's own name while it lives.
std::unique_ptr<RegularFile> openPhoto(const path& file) {
  try {
    return std::make_unique<RegularFile>(file);
  } catch (const FsError&) {
    throw RawError::openFailed(-1, kExivOpenFailed, file);
  }
}

Exiv2::Image::AutoPtr openImage(const RegularFile& in, const path& file) {
  initExiv2();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(in.name());
    if (!image.get()) throw RawError::openFailed(-1, kExivOpenFailed, file);
    image->readMetadata();
    return image;
  } catch (const Exiv2::AnyError&) {
    throw RawError::openFailed(-1, kExivOpenFailed, file);
  }
}

const Exiv2::Exifdatum* findExif(const Exiv2::ExifData& exif, const char* key) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  return it == exif.end() ? nullptr : &*it;
}

std::string exifText(const Exiv2::ExifData& exif, const char* key) {
  const Exiv2::Exifdatum* d = findExif(exif, key);
  if (!d || (d->typeId() != Exiv2::asciiString && d->typeId() != Exiv2::string)) return {};
  std::string text = d->toString();
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  return text;
}

bool isNumeric(Exiv2::TypeId type) {
  switch (type) {
    case Exiv2::unsignedByte: case Exiv2::unsignedShort: case Exiv2::unsignedLong:
    case Exiv2::unsignedRational: case Exiv2::signedByte: case Exiv2::signedShort:
    case Exiv2::signedLong: case Exiv2::signedRational: case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
      return true;
    default:
      return false;
  }
}

// The first value of a numeric entry; `fallback` when absent, empty or of
// another type.
float exifNumber(const Exiv2::ExifData& exif, const char* key, float fallback = 0) {
  const Exiv2::Exifdatum* d = findExif(exif, key);
  if (!d || !isNumeric(d->typeId()) || d->count() == 0) return fallback;
  return d->toFloat(0);
}

struct TurboJpeg {
  explicit TurboJpeg(tjhandle h) : handle(h) {}
  ~TurboJpeg() {
    if (handle) tjDestroy(handle);
  }
  TurboJpeg(const TurboJpeg&) = delete;
  TurboJpeg& operator=(const TurboJpeg&) = delete;
  tjhandle handle;
};

// Decodes one JPEG (scaled so its long edge fits the maximum) and encodes it
// again; nullopt when either step fails.
std::optional<EmbeddedPreview> reencodeJpeg(const std::uint8_t* bytes, std::size_t size) {
  TurboJpeg decoder(tjInitDecompress());
  if (!decoder.handle) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(decoder.handle, bytes, static_cast<unsigned long>(size), &width,
                          &height, &subsampling, &colourspace) != 0 ||
      width < 1 || height < 1) {
    return std::nullopt;
  }
  int scaledW = width, scaledH = height;
  if (std::max(width, height) > kMaxPreviewEdge) {
    // The largest of libjpeg-turbo's scaling factors that fits.
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    std::int64_t bestArea = 0;
    for (int i = 0; i < count; ++i) {
      const int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
      if (std::max(w, h) <= kMaxPreviewEdge && std::int64_t{w} * h > bestArea) {
        scaledW = w;
        scaledH = h;
        bestArea = std::int64_t{w} * h;
      }
    }
    if (bestArea == 0) return std::nullopt;
  }
  std::vector<unsigned char> rgb(static_cast<std::size_t>(scaledW) * scaledH * 3);
  if (tjDecompress2(decoder.handle, bytes, static_cast<unsigned long>(size), rgb.data(), scaledW,
                    0, scaledH, TJPF_RGB, TJFLAG_ACCURATEDCT) != 0) {
    return std::nullopt;
  }
  TurboJpeg encoder(tjInitCompress());
  if (!encoder.handle) return std::nullopt;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  if (tjCompress2(encoder.handle, rgb.data(), scaledW, 0, scaledH, TJPF_RGB, &out, &outSize,
                  TJSAMP_420, kJpegQuality, 0) != 0) {
    tjFree(out);
    return std::nullopt;
  }
  EmbeddedPreview preview;
  preview.format = EmbeddedPreview::Format::jpeg;
  preview.data.assign(out, out + outSize);
  tjFree(out);
  preview.width = scaledW;
  preview.height = scaledH;
  preview.orientation = 1;
  return preview;
}

// Owners of libopenraw's reference-counted objects.
// The file is handed to libopenraw from memory: that way it recognises the
// format by content rather than by extension (a JPEG renamed .NEF is no
// NEF), and its file-opening path, which leaks on files it rejects, is
// never taken. `bytes` must outlive the object.
struct OpenRawFile {
  explicit OpenRawFile(const std::vector<std::uint8_t>& bytes)
      : ref(bytes.empty() ? nullptr
                          : or_rawfile_new_from_memory(bytes.data(),
                                                       static_cast<std::uint32_t>(bytes.size()),
                                                       OR_RAWFILE_TYPE_UNKNOWN)) {}
  ~OpenRawFile() {
    if (ref) or_rawfile_release(ref);
  }
  OpenRawFile(const OpenRawFile&) = delete;
  OpenRawFile& operator=(const OpenRawFile&) = delete;
  ORRawFileRef ref;
};

struct OpenRawData {
  OpenRawData() : ref(or_rawdata_new()) {}
  ~OpenRawData() {
    if (ref) or_rawdata_release(ref);
  }
  OpenRawData(const OpenRawData&) = delete;
  OpenRawData& operator=(const OpenRawData&) = delete;
  ORRawDataRef ref;
};

using Matrix3 = std::array<std::array<double, 3>, 3>;

std::optional<Matrix3> inverse(const Matrix3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  Matrix3 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  }
  return r;
}

// Camera RGB to linear sRGB from the file's XYZ→camera matrix. Each row of
// camera←sRGB is normalised to 1 first, which balances the camera's response
// to a D65 white; without a usable matrix camera RGB passes through.
Matrix3 cameraToSRGB(const double* xyzToCamera, std::uint32_t size) {
  const Matrix3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  if (!xyzToCamera || size < 9) return identity;
  static constexpr Matrix3 srgbToXYZ = {{{0.4124564, 0.3575761, 0.1804375},
                                         {0.2126729, 0.7151522, 0.0721750},
                                         {0.0193339, 0.1191920, 0.9503041}}};
  Matrix3 camFromSRGB{};
  for (int i = 0; i < 3; ++i) {
    double sum = 0;
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) camFromSRGB[i][j] += xyzToCamera[i * 3 + k] * srgbToXYZ[k][j];
      sum += camFromSRGB[i][j];
    }
    if (!(std::fabs(sum) > 1e-9)) return identity;
    for (double& v : camFromSRGB[i]) v /= sum;
  }
  return inverse(camFromSRGB).value_or(identity);
}

// Colour (0 R, 1 G, 2 B) of the cells (0,0) (0,1) (1,0) (1,1).
std::optional<std::array<int, 4>> cellColours(or_cfa_pattern pattern) {
  switch (pattern) {
    case OR_CFA_PATTERN_RGGB: return std::array{0, 1, 1, 2};
    case OR_CFA_PATTERN_GBRG: return std::array{1, 2, 0, 1};
    case OR_CFA_PATTERN_BGGR: return std::array{2, 1, 1, 0};
    case OR_CFA_PATTERN_GRBG: return std::array{1, 0, 2, 1};
    default: return std::nullopt;
  }
}

}  // namespace

RawMetadata PlatformRawDecoder::metadata(const path& file) const {
  const auto in = openPhoto(file);
  Exiv2::Image::AutoPtr image = openImage(*in, file);
  const Exiv2::ExifData& exif = image->exifData();
  RawMetadata m;
  m.make = exifText(exif, "Exif.Image.Make");
  m.model = exifText(exif, "Exif.Image.Model");
  m.lens = exifText(exif, "Exif.Photo.LensModel");
  m.iso = exifNumber(exif, "Exif.Photo.ISOSpeedRatings");
  m.shutter = exifNumber(exif, "Exif.Photo.ExposureTime");
  m.aperture = exifNumber(exif, "Exif.Photo.FNumber");
  m.focalLength = exifNumber(exif, "Exif.Photo.FocalLength");
  m.width = image->pixelWidth();
  m.height = image->pixelHeight();
  m.orientation = static_cast<std::int64_t>(exifNumber(exif, "Exif.Image.Orientation", 1));
  return m;
}

EmbeddedPreview PlatformRawDecoder::embeddedPreview(const path& file) const {
  const auto in = openPhoto(file);
  Exiv2::Image::AutoPtr image = openImage(*in, file);
  try {
    Exiv2::PreviewManager previews(*image);
    Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
    // The list runs from the smallest preview to the largest.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (it->mimeType_ != "image/jpeg") continue;
      const Exiv2::PreviewImage p = previews.getPreviewImage(*it);
      if (auto preview = reencodeJpeg(p.pData(), p.size())) return std::move(*preview);
    }
  } catch (const Exiv2::AnyError&) {
    // A preview exiv2 cannot read is as good as none.
  }
  throw RawError::noPreview(file);
}

EmbeddedPreview PlatformRawDecoder::embeddedPreview(const path& file, std::int64_t) const {
  return embeddedPreview(file);
}

DecodedImage PlatformRawDecoder::decode(const path& file) const {
  std::vector<std::uint8_t> bytes;
  try {
    // A regular file only, opened without waiting, of a size libopenraw takes.
    readFileInPieces(
        file, std::size_t{1} << 20, [&](std::string_view piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); },
        std::numeric_limits<std::uint32_t>::max());
  } catch (const FsError&) {
    throw RawError::openFailed(-1, kOpenRawFailed, file);
  }
  OpenRawFile raw(bytes);
  OpenRawData data;
  if (!raw.ref || !data.ref || or_rawfile_get_rawdata(raw.ref, data.ref, 0) != OR_ERROR_NONE ||
      or_rawdata_format(data.ref) != OR_DATA_TYPE_RAW || !or_rawdata_data(data.ref)) {
    throw RawError::openFailed(-1, kOpenRawFailed, file);
  }
  const auto colours = cellColours(or_rawdata_get_cfa_pattern_type(data.ref));
  std::uint32_t rawW = 0, rawH = 0;
  or_rawdata_dimensions(data.ref, &rawW, &rawH);
  if (!colours || or_rawdata_data_size(data.ref) < std::size_t{rawW} * rawH * 2) {
    throw RawError::openFailed(-1, kOpenRawFailed, file);
  }
  std::uint32_t x0 = 0, y0 = 0, w = 0, h = 0;
  or_rawdata_get_roi(data.ref, &x0, &y0, &w, &h);
  if (w == 0 || h == 0 || x0 + w > rawW || y0 + h > rawH) {
    x0 = y0 = 0;
    w = rawW;
    h = rawH;
  }
  if (w < 1 || h < 1) throw RawError::unpackFailed(-1, "empty output", file);

  std::uint16_t black = 0, white = 0;
  or_rawdata_get_levels(data.ref, &black, &white);
  if (white <= black) white = static_cast<std::uint16_t>((1u << or_rawdata_bpc(data.ref)) - 1);
  const float scale = white > black ? 1.0f / static_cast<float>(white - black) : 1.0f;
  std::uint32_t matrixSize = 0;
  const double* xyzToCamera = or_rawdata_get_colour_matrix(data.ref, 1, &matrixSize);
  const Matrix3 toSRGB = cameraToSRGB(xyzToCamera, matrixSize);

  const auto* src = static_cast<const std::uint16_t*>(or_rawdata_data(data.ref));
  auto sample = [&](std::uint32_t row, std::uint32_t col) {
    const float v = (static_cast<float>(src[std::size_t{y0 + row} * rawW + x0 + col]) - black) * scale;
    return std::clamp(v, 0.0f, 1.0f);
  };
  DecodedImage out;
  out.width = w;
  out.height = h;
  out.rgb16.resize(std::size_t{w} * h * 3);
  for (std::uint32_t r = 0; r < h; ++r) {
    for (std::uint32_t c = 0; c < w; ++c) {
      // Bilinear: each channel is the mean of that colour's cells in the
      // 3×3 neighbourhood (the pixel itself for its own colour).
      float sum[3] = {0, 0, 0};
      int count[3] = {0, 0, 0};
      const int own = (*colours)[(r & 1) * 2 + (c & 1)];
      for (int dr = -1; dr <= 1; ++dr) {
        const std::int64_t rr = std::int64_t{r} + dr;
        if (rr < 0 || rr >= h) continue;
        for (int dc = -1; dc <= 1; ++dc) {
          const std::int64_t cc = std::int64_t{c} + dc;
          if (cc < 0 || cc >= w) continue;
          const int colour = (*colours)[(rr & 1) * 2 + (cc & 1)];
          if (colour == own && (dr != 0 || dc != 0)) continue;
          sum[colour] += sample(static_cast<std::uint32_t>(rr), static_cast<std::uint32_t>(cc));
          ++count[colour];
        }
      }
      float cam[3];
      for (int k = 0; k < 3; ++k) cam[k] = count[k] ? sum[k] / static_cast<float>(count[k]) : 0;
      std::uint16_t* px = out.rgb16.data() + (std::size_t{r} * w + c) * 3;
      for (int k = 0; k < 3; ++k) {
        const double v = toSRGB[k][0] * cam[0] + toSRGB[k][1] * cam[1] + toSRGB[k][2] * cam[2];
        px[k] = static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
      }
    }
  }
  return out;
}

}  // namespace zelto
