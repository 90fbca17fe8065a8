#include "platform/imageio/jpeg_codec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zelto {

namespace {

struct Handle {
  tjhandle h;
  explicit Handle(tjhandle handle) : h(handle) {}
  ~Handle() {
    if (h) tjDestroy(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

std::uint32_t read16(const std::uint8_t* p, bool little) {
  return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
}
std::uint32_t read32(const std::uint8_t* p, bool little) {
  return little ? read16(p, true) | (read16(p + 2, true) << 16)
                : (read16(p, false) << 16) | read16(p + 2, false);
}

// The orientation tag (0x0112) of IFD0 in an Exif APP1 payload.
std::optional<std::int64_t> exifOrientation(const std::uint8_t* p, std::size_t n) {
  if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return std::nullopt;
  const std::uint8_t* t = p + 6;
  const std::size_t tn = n - 6;
  bool little;
  if (t[0] == 'I' && t[1] == 'I') {
    little = true;
  } else if (t[0] == 'M' && t[1] == 'M') {
    little = false;
  } else {
    return std::nullopt;
  }
  const std::uint32_t ifd = read32(t + 4, little);
  if (ifd + 2 > tn) return std::nullopt;
  const std::uint32_t count = read16(t + ifd, little);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = ifd + 2 + std::size_t{i} * 12;
    if (e + 12 > tn) break;
    if (read16(t + e, little) == 0x0112) return read16(t + e + 8, little);
  }
  return std::nullopt;
}

std::optional<std::int64_t> findOrientation(std::span<const std::uint8_t> j) {
  std::size_t i = 2;
  while (i + 4 <= j.size()) {
    if (j[i] != 0xFF) return std::nullopt;
    const std::uint8_t marker = j[i + 1];
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data: no more headers
    const std::size_t len = (std::size_t{j[i + 2]} << 8) | j[i + 3];
    if (len < 2 || i + 2 + len > j.size()) return std::nullopt;
    if (marker == 0xE1) {
      if (auto o = exifOrientation(j.data() + i + 4, len - 2)) return o;
    }
    i += 2 + len;
  }
  return std::nullopt;
}

}  // namespace

std::optional<JpegInfo> readJpegInfo(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  Handle d(tjInitDecompress());
  if (!d.h) return std::nullopt;
  int w = 0, h = 0, sub = 0, space = 0;
  if (tjDecompressHeader3(d.h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &sub,
                          &space) != 0 ||
      w <= 0 || h <= 0) {
    return std::nullopt;
  }
  return JpegInfo{w, h, findOrientation(jpeg)};
}

ImageRef decodeJpeg(std::span<const std::uint8_t> jpeg, std::int64_t minLongEdge) {
  if (jpeg.size() < 4) return nullptr;
  Handle d(tjInitDecompress());
  if (!d.h) return nullptr;
  int w = 0, h = 0, sub = 0, space = 0;
  if (tjDecompressHeader3(d.h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &sub,
                          &space) != 0 ||
      w <= 0 || h <= 0) {
    return nullptr;
  }
  int count = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&count);
  int sw = w, sh = h;
  const int longEdge = std::max(w, h);
  for (int i = 0; minLongEdge > 0 && factors && i < count; ++i) {
    const int edge = TJSCALED(longEdge, factors[i]);
    const int cur = std::max(sw, sh);
    if (edge >= minLongEdge && edge < cur) {
      sw = TJSCALED(w, factors[i]);
      sh = TJSCALED(h, factors[i]);
    }
  }
  auto out = Image::make(sw, sh);
  auto* dst = const_cast<std::uint8_t*>(out->row(0));
  if (tjDecompress2(d.h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), dst, sw,
                    static_cast<int>(out->bytesPerRow()), sh, TJPF_RGBA, TJFLAG_FASTDCT) != 0) {
    // Warnings (a truncated tail) still leave a usable image; errors do not.
    if (tjGetErrorCode(d.h) != TJERR_WARNING) return nullptr;
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double quality) {
  if (image.width() < 1 || image.height() < 1 || !std::isfinite(quality)) return std::nullopt;
  Handle c(tjInitCompress());
  if (!c.h) return std::nullopt;
  const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (tjCompress2(c.h, image.row(0), static_cast<int>(image.width()),
                  static_cast<int>(image.bytesPerRow()), static_cast<int>(image.height()),
                  TJPF_RGBA, &buffer, &size, TJSAMP_420, q, 0) != 0) {
    tjFree(buffer);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  tjFree(buffer);
  return bytes;
}

}  // namespace zelto
