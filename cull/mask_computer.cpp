/*
 * Produces 8-bit masks of the subject, people or sky from a small sRGB copy of a picture. A
 * texture is first shrunk and encoded into an `AnalysisImage`; `compute` then picks the route for
 * the mask kind. Subject and people masks go through a platform segmentation request, whose buffer
 * `bitmapFromPixelBuffer` converts to bytes, while sky is estimated directly from the pixels. In
 * the segmentation route, request failures and empty results are reported as MaskComputeError.
 */
#include "cull/mask_computer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cull/sky_estimator.h"
#include "platform/vision/vision_error.h"
#include "recipe/half_float.h"

namespace zelto {
namespace {

constexpr float minimumPeopleCoverage = 0.001f;

std::uint8_t encodeSRGB(float c) {
  // Written as a negation so that NaN ends here together with zero and negatives; converting NaN
  // to a byte would be undefined.
  if (!(c > 0)) return 0;
  c = std::min(c, 1.0f);
  // The sRGB curve: a straight line near black and a power above it. Linear 0.5 becomes 0.735 and
  // is stored as 188.
  const float e = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::round(255.0f * e));
}

float decodeSRGB(std::uint8_t byte) {
  const float c = static_cast<float>(byte) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The payload plays two parts: for `nothingFound` it is the noun in the sentence, for `failed` it
// is the whole message.
std::string describe(MaskComputeError::Case c, const std::string& payload) {
  switch (c) {
    case MaskComputeError::Case::nothingFound: return "no " + payload + " found";
    case MaskComputeError::Case::failed: return payload;
    case MaskComputeError::Case::noImage: return "no image to analyse";
  }
  return payload;
}

MaskBitmap segmentation(SegmentationKind kind, const AnalysisImage& image) {
  const ImageRef pixels = image.makeImage();
  if (!pixels) throw MaskComputeError::noImage();
  const char* name = kind == SegmentationKind::subject ? "subject" : "people";
  std::optional<PixelBuffer> buffer;
  try {
    buffer = SegmentationRequest::perform(kind, *pixels);
  } catch (const VisionError& e) {
    // Rewraps the error so that a caller of the mask functions sees a failed request as a
    // MaskComputeError. A request that runs but returns no buffer is reported separately, as
    // nothing found.
    throw MaskComputeError::failed(std::string(kind == SegmentationKind::subject ? "The subject" : "The people") +
                                   " request failed: " + e.what());
  }
  if (!buffer) throw MaskComputeError::nothingFound(name);
  return MaskComputer::bitmapFromPixelBuffer(*buffer);
}

}  // namespace

MaskComputeError::MaskComputeError(Case c, const std::string& p) : Error(describe(c, p)), kase(c), payload(p) {}

std::optional<AnalysisImage> AnalysisImage::fromTexturePixels(PixelFormat format, std::int64_t W, std::int64_t H,
                                                              const std::vector<std::uint8_t>& bytes,
                                                              std::int64_t maxLongEdge) {
  if (W < 1 || H < 1) return std::nullopt;
  if (format != PixelFormat::rgba16Unorm && format != PixelFormat::rgba16Float) return std::nullopt;
  if (static_cast<std::int64_t>(bytes.size()) < W * H * 8) return std::nullopt;
  // Capped at 1, so small textures are never enlarged. 4000 × 3000 with a long edge of 1024 gives
  // 0.256 and 1024 × 768; a very thin picture keeps at least one pixel on its short side.
  const double s = std::min(static_cast<double>(maxLongEdge) / static_cast<double>(std::max(W, H)), 1.0);
  const std::int64_t w = std::max<std::int64_t>(static_cast<std::int64_t>(std::round(s * static_cast<double>(W))), 1);
  const std::int64_t h = std::max<std::int64_t>(static_cast<std::int64_t>(std::round(s * static_cast<double>(H))), 1);
  const bool half = format == PixelFormat::rgba16Float;
  const auto value = [&](std::int64_t x, std::int64_t y, int c) {
    std::uint16_t v = 0;
    std::memcpy(&v, bytes.data() + ((y * W + x) * 4 + c) * 2, 2);
    return half ? floatFromHalfBits(v) : static_cast<float>(v) / 65535.0f;
  };
  // Filling with 255 makes the alpha opaque, as the loop below writes just the three colours.
  AnalysisImage out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), 255)};
  for (std::int64_t y = 0; y < h; ++y) {
    // Each output row averages a run of source rows, and each run starts where the one before it
    // ended. Three rows shrunk to two give the runs 0 to 1 and 1 to 3.
    const std::int64_t y0 = y * H / h, y1 = std::max((y + 1) * H / h, y0 + 1);
    for (std::int64_t x = 0; x < w; ++x) {
      const std::int64_t x0 = x * W / w, x1 = std::max((x + 1) * W / w, x0 + 1);
      float sum[3] = {0, 0, 0};
      for (std::int64_t sy = y0; sy < y1; ++sy) {
        for (std::int64_t sx = x0; sx < x1; ++sx) {
          for (int c = 0; c < 3; ++c) sum[c] += value(sx, sy, c);
        }
      }
      const float count = static_cast<float>((y1 - y0) * (x1 - x0));
      std::uint8_t* p = out.rgba.data() + (y * w + x) * 4;
      // Averages first and encodes afterwards, so the mean is taken in linear light: black and
      // white in equal parts give 188, whereas averaging encoded bytes would give about 128.
      for (int c = 0; c < 3; ++c) p[c] = encodeSRGB(sum[c] / count);
    }
  }
  return out;
}

std::optional<AnalysisImage> AnalysisImage::readBack(const Texture& texture, std::int64_t maxLongEdge) {
  if (texture.width() < 1 || texture.height() < 1) return std::nullopt;
  const PixelFormat format = texture.pixelFormat();
  if (format != PixelFormat::rgba16Unorm && format != PixelFormat::rgba16Float) return std::nullopt;
  // GL reads any texture straight back; there is no private storage to copy out of first.
  return fromTexturePixels(format, texture.width(), texture.height(), texture.readBytes(), maxLongEdge);
}

bool AnalysisImage::isWellFormed() const {
  return width > 0 && height > 0 && static_cast<std::int64_t>(rgba.size()) == width * height * 4;
}

ImageRef AnalysisImage::makeImage() const {
  if (!isWellFormed()) return nullptr;
  auto image = Image::make(width, height);
  for (std::int64_t y = 0; y < height; ++y) {
    std::uint8_t* row = image->row(y);
    std::memcpy(row, rgba.data() + y * width * 4, static_cast<std::size_t>(width * 4));
    // Forces opacity whatever alpha `rgba` carries.
    for (std::int64_t x = 0; x < width; ++x) row[x * 4 + 3] = 255;
  }
  return image;
}

std::array<float, 3> AnalysisImage::linearRGB(float u, float v) const {
  // The clamp brings u = 1 back to the last column: with a width of 4 it would otherwise read
  // column 4. The image must be well formed, since an empty one leaves no valid range to clamp to.
  const std::int64_t x = std::clamp<std::int64_t>(static_cast<std::int64_t>(u * static_cast<float>(width)), 0, width - 1);
  const std::int64_t y = std::clamp<std::int64_t>(static_cast<std::int64_t>(v * static_cast<float>(height)), 0, height - 1);
  const std::uint8_t* p = rgba.data() + (y * width + x) * 4;
  return {decodeSRGB(p[0]), decodeSRGB(p[1]), decodeSRGB(p[2])};
}

namespace MaskComputer {

MaskBitmap compute(AIMaskKind kind, const AnalysisImage& image) {
  switch (kind) {
    case AIMaskKind::subject:
    // Background shares the subject's mask unchanged; it is not inverted here.
    case AIMaskKind::background: return subjectMask(image);
    case AIMaskKind::people: return peopleMask(image);
    case AIMaskKind::sky: return SkyEstimator::estimate(image.width, image.height, image.rgba);
  }
  throw MaskComputeError::failed("unknown mask kind");
}

MaskBitmap subjectMask(const AnalysisImage& image) { return segmentation(SegmentationKind::subject, image); }

MaskBitmap peopleMask(const AnalysisImage& image) {
  MaskBitmap mask = segmentation(SegmentationKind::people, image);
  // A mask with almost no coverage counts as no people, although the request did return a buffer.
  if (!(mask.coverage() > minimumPeopleCoverage)) throw MaskComputeError::nothingFound("people");
  return mask;
}

MaskBitmap bitmapFromPixelBuffer(const PixelBuffer& buffer) {
  const std::int64_t W = buffer.width, H = buffer.height;
  if (W <= 0 || H <= 0 || buffer.bytes.empty()) throw MaskComputeError::failed("empty mask buffer");
  std::int64_t component = 0;
  if (buffer.pixelFormat == fourCharCode("L008")) component = 1;
  else if (buffer.pixelFormat == fourCharCode("L00f")) component = 4;
  else if (buffer.pixelFormat == fourCharCode("L00h")) component = 2;
  else throw MaskComputeError::failed("unsupported mask pixel format");
  // The last row needs no padding: a byte mask 3 wide and 2 high with 4 bytes per row is complete
  // at 4 + 3 = 7 bytes.
  if (buffer.bytesPerRow < W * component ||
      static_cast<std::int64_t>(buffer.bytes.size()) < (H - 1) * buffer.bytesPerRow + W * component) {
    throw MaskComputeError::failed("empty mask buffer");
  }
  MaskBitmap mask{W, H, std::vector<std::uint8_t>(static_cast<std::size_t>(W * H))};
  for (std::int64_t y = 0; y < H; ++y) {
    const std::uint8_t* row = buffer.bytes.data() + y * buffer.bytesPerRow;
    for (std::int64_t x = 0; x < W; ++x) {
      std::uint8_t& out = mask.pixels[static_cast<std::size_t>(y * W + x)];
      if (component == 1) {
        out = row[x];
        continue;
      }
      float v = 0;
      if (component == 4) {
        std::memcpy(&v, row + x * 4, 4);
      } else {
        std::uint16_t bits = 0;
        std::memcpy(&bits, row + x * 2, 2);
        v = floatFromHalfBits(bits);
      }
      // Cuts off rather than rounds, so 0.5 becomes 127 and only 1 or more reaches 255. NaN and
      // both infinities become 0, not full coverage.
      out = std::isfinite(v) && v > 0 ? static_cast<std::uint8_t>(std::min(v, 1.0f) * 255.0f) : 0;
    }
  }
  return mask;
}

}  // namespace MaskComputer
}  // namespace zelto
