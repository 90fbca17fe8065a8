#include "export/bitmap_ops.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/color/color_space.h"

namespace zelto::BitmapOps {
namespace {

int matType(const ExportBitmap& b) { return b.bitsPerComponent() == 8 ? CV_8UC4 : CV_16UC4; }

// A read-only view of the bitmap's pixels (OpenCV never writes through it).
cv::Mat view(const ExportBitmap& b) {
  return cv::Mat(static_cast<int>(b.height()), static_cast<int>(b.width()), matType(b),
                 const_cast<std::uint8_t*>(b.data().data()), static_cast<std::size_t>(b.bytesPerRow()));
}

std::vector<std::uint8_t> bytesOf(const cv::Mat& m) {
  const auto* p = m.ptr<std::uint8_t>();
  return std::vector<std::uint8_t>(p, p + m.total() * m.elemSize());
}

float roundAway(float v) { return std::round(v); }  // std::round rounds halves away from zero

ExportBitmap sharpen8(const ExportBitmap& b, SharpeningParameters p) {
  const int k = boxWidth(p.radius);
  const cv::Mat src = view(b);
  cv::Mat blurB, blurC;
  try {
    cv::blur(src, blurB, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::blur(blurB, blurC, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::blur(blurC, blurB, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  } catch (const cv::Exception& e) {
    throw ExportError::renderFailed("blur error " + std::to_string(e.code));
  }
  std::vector<std::uint8_t> out(b.data().begin(), b.data().end());
  const std::uint8_t* blurred = blurB.ptr<std::uint8_t>();
  for (std::size_t i = 0; i < out.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      const float orig = out[i + c];
      const float v = roundAway(orig + (orig - static_cast<float>(blurred[i + c])) * p.amount);
      out[i + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
  }
  return ExportBitmap(b.width(), b.height(), 8, b.colorSpace(), std::move(out));
}

ExportBitmap sharpen16(const ExportBitmap& b, SharpeningParameters p) {
  const auto n = static_cast<std::size_t>(b.width() * b.height());
  const auto* px = reinterpret_cast<const std::uint16_t*>(b.data().data());
  cv::Mat luma(static_cast<int>(b.height()), static_cast<int>(b.width()), CV_32F);
  auto* y = luma.ptr<float>();
  for (std::size_t i = 0; i < n; ++i) {
    y[i] = (0.2126f * px[4 * i] + 0.7152f * px[4 * i + 1] + 0.0722f * px[4 * i + 2]) * (1.0f / 65535.0f);
  }
  const std::vector<float> taps = gaussianTaps(p.radius);
  const cv::Mat kernel(1, static_cast<int>(taps.size()), CV_32F, const_cast<float*>(taps.data()));
  cv::Mat blurred;
  try {
    cv::sepFilter2D(luma, blurred, CV_32F, kernel, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  } catch (const cv::Exception& e) {
    throw ExportError::renderFailed("blur error " + std::to_string(e.code));
  }
  std::vector<std::uint8_t> bytes(b.data().begin(), b.data().end());
  auto* out = reinterpret_cast<std::uint16_t*>(bytes.data());
  const float* by = blurred.ptr<float>();
  for (std::size_t i = 0; i < n; ++i) {
    const float d = (y[i] - by[i]) * p.amount * 65535.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = roundAway(static_cast<float>(out[4 * i + c]) + d);
      out[4 * i + c] = static_cast<std::uint16_t>(std::clamp(v, 0.0f, 65535.0f));
    }
  }
  return ExportBitmap(b.width(), b.height(), 16, b.colorSpace(), std::move(bytes));
}

std::shared_ptr<const ColorSpace> colorSpaceOf(ExportColorSpace space) {
  switch (space) {
    case ExportColorSpace::sRGB: return ColorSpace::sRGB();
    case ExportColorSpace::displayP3: return ColorSpace::displayP3();
    case ExportColorSpace::adobeRGB: return ColorSpace::adobeRGB();
  }
  return ColorSpace::sRGB();
}

// Transforms are built once per (source, target, depth) and shared: Little
// CMS transforms made without the one-pixel cache are safe to run from
// several threads at once. They are not optimised: the optimised integer
// pipelines lose up to 1.6 % of full scale in the shadows (a dark red of
// 5/255 came back as 0 from an sRGB → Display P3 → sRGB round trip, see
// bitmap_ops_test), which an export must not do.
class TransformCache {
 public:
  cmsHTRANSFORM get(ExportColorSpace from, ExportColorSpace to, int bits) {
    std::lock_guard guard(lock_);
    const auto key = std::make_tuple(from, to, bits);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    cmsHTRANSFORM t = make(from, to, bits);
    if (t) cache_[key] = t;
    return t;
  }

 private:
  static cmsHTRANSFORM make(ExportColorSpace from, ExportColorSpace to, int bits) {
    const auto a = iccProfile(from), b = iccProfile(to);
    cmsHPROFILE pa = cmsOpenProfileFromMem(a.data(), static_cast<cmsUInt32Number>(a.size()));
    cmsHPROFILE pb = cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()));
    cmsHTRANSFORM t = nullptr;
    if (pa && pb) {
      const cmsUInt32Number format = bits == 8 ? TYPE_RGBA_8 : TYPE_RGBA_16;
      t = cmsCreateTransform(pa, format, pb, format, INTENT_RELATIVE_COLORIMETRIC,
                             cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    }
    if (pa) cmsCloseProfile(pa);
    if (pb) cmsCloseProfile(pb);
    return t;
  }

  std::mutex lock_;
  std::map<std::tuple<ExportColorSpace, ExportColorSpace, int>, cmsHTRANSFORM> cache_;
};

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> scaledSize(std::int64_t width, std::int64_t height,
                                                                std::optional<std::int64_t> maxLongEdge) {
  if (!maxLongEdge || *maxLongEdge < 1) return std::nullopt;
  const std::int64_t longEdge = std::max(width, height);
  if (longEdge <= *maxLongEdge) return std::nullopt;
  const double s = static_cast<double>(*maxLongEdge) / static_cast<double>(longEdge);
  const auto w = static_cast<std::int64_t>(std::round(s * static_cast<double>(width)));
  const auto h = static_cast<std::int64_t>(std::round(s * static_cast<double>(height)));
  return std::make_pair(std::max<std::int64_t>(w, 1), std::max<std::int64_t>(h, 1));
}

ExportBitmap scale(const ExportBitmap& bitmap, std::optional<std::int64_t> maxLongEdge) {
  const auto target = scaledSize(bitmap.width(), bitmap.height(), maxLongEdge);
  if (!target) return bitmap;
  cv::Mat out;
  try {
    cv::resize(view(bitmap), out, cv::Size(static_cast<int>(target->first), static_cast<int>(target->second)),
               0, 0, cv::INTER_LANCZOS4);
  } catch (const cv::Exception& e) {
    throw ExportError::renderFailed("scale error " + std::to_string(e.code));
  }
  return ExportBitmap(target->first, target->second, bitmap.bitsPerComponent(), bitmap.colorSpace(),
                      bytesOf(out));
}

std::optional<SharpeningParameters> sharpeningParameters(OutputSharpening choice, std::int64_t longEdge) {
  const auto l = static_cast<float>(longEdge);
  switch (choice) {
    case OutputSharpening::none: return std::nullopt;
    case OutputSharpening::screen: return SharpeningParameters{0.5f, std::max(0.0004f * l, 0.6f)};
    case OutputSharpening::print: return SharpeningParameters{0.8f, std::max(0.0007f * l, 1.0f)};
  }
  return std::nullopt;
}

int boxWidth(float radius) {
  const int k = static_cast<int>(roundAway(std::sqrt(4.0f * radius * radius + 1.0f))) | 1;
  return std::max(k, 3);
}

std::vector<float> gaussianTaps(float radius) {
  const int half = static_cast<int>(std::ceil(3.0f * radius));
  const int n = std::max(2 * half + 1, 3);
  std::vector<float> taps(static_cast<std::size_t>(n));
  float sum = 0;
  for (int i = 0; i < n; ++i) {
    const float j = static_cast<float>(i - n / 2);
    taps[static_cast<std::size_t>(i)] = std::exp(-(j * j) / (2.0f * radius * radius));
    sum += taps[static_cast<std::size_t>(i)];
  }
  for (float& t : taps) t /= sum;
  return taps;
}

ExportBitmap sharpen(const ExportBitmap& bitmap, OutputSharpening choice) {
  const auto p = sharpeningParameters(choice, std::max(bitmap.width(), bitmap.height()));
  if (!p || bitmap.width() == 0 || bitmap.height() == 0) return bitmap;
  return bitmap.bitsPerComponent() == 8 ? sharpen8(bitmap, *p) : sharpen16(bitmap, *p);
}

std::span<const std::uint8_t> iccProfile(ExportColorSpace space) {
  const auto& icc = colorSpaceOf(space)->iccData();
  return icc ? std::span<const std::uint8_t>(*icc) : std::span<const std::uint8_t>();
}

ExportBitmap convert(const ExportBitmap& bitmap, ExportColorSpace target) {
  if (bitmap.colorSpace() == target) return bitmap;
  static TransformCache cache;
  cmsHTRANSFORM t = cache.get(bitmap.colorSpace(), target, bitmap.bitsPerComponent());
  if (!t) throw ExportError::encodeFailed("cannot create colour transform to " + std::string(toString(target)));
  std::vector<std::uint8_t> out(bitmap.byteCount());
  const auto pixels = static_cast<cmsUInt32Number>(bitmap.width());
  const auto rowBytes = static_cast<cmsUInt32Number>(bitmap.bytesPerRow());
  cmsDoTransformLineStride(t, bitmap.data().data(), out.data(), pixels,
                           static_cast<cmsUInt32Number>(bitmap.height()), rowBytes, rowBytes, 0, 0);
  return ExportBitmap(bitmap.width(), bitmap.height(), bitmap.bitsPerComponent(), target, std::move(out));
}

ExportBitmap finish(const ExportBitmap& bitmap, const ExportSettings& settings) {
  return convert(sharpen(scale(bitmap, settings.longEdgeLimit), settings.sharpening), settings.colorSpace);
}

}  // namespace zelto::BitmapOps
