#include "platform/imageio/jpeg_codec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "platform/dispatch/parallel_for.h"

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
  // Offsets and counts come from the file: all sums in 64 bits, all
  // checked against the payload before reading.
  const std::uint64_t ifd = read32(t + 4, little);
  if (ifd + 2 > tn) return std::nullopt;
  const std::uint64_t count = read16(t + ifd, little);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t e = ifd + 2 + i * 12;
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

// Frame sizes a file this long cannot hold. Every 8 × 8 luma block costs at
// least one bit in any JPEG mode, so a frame of more than 512 pixels per
// byte is a lie; allowing twice that keeps files with a truncated tail.
bool plausibleFrame(std::int64_t w, std::int64_t h, std::size_t bytes) {
  if (w <= 0 || h <= 0 || w * h > kMaxJpegPixels) return false;
  return w * h <= static_cast<std::int64_t>(bytes) * 1024;
}

struct FrameHeader {
  int width = 0;
  int height = 0;
};

std::optional<FrameHeader> readFrame(tjhandle d, std::span<const std::uint8_t> jpeg) {
  int w = 0, h = 0, sub = 0, space = 0;
  if (tjDecompressHeader3(d, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &sub,
                          &space) != 0 ||
      !plausibleFrame(w, h, jpeg.size())) {
    return std::nullopt;
  }
  return FrameHeader{w, h};
}

// libjpeg's errors jump back to the caller's `setjmp` on `jump`; its
// warnings are dropped.
struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;

  [[noreturn]] static void leave(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
  }
  static void ignore(j_common_ptr, int) {}
  void attach(jpeg_decompress_struct& info) {
    info.err = jpeg_std_error(&manager);
    manager.error_exit = leave;
    manager.emit_message = ignore;
  }
};

// A decode whose long edge is reduced afterwards by at least this factor
// replicates subsampled chroma instead of interpolating it: each output
// pixel then averages 1.5 × 1.5 decoded ones or more, which smooths chroma
// much as the interpolation does (a grid tier from a 1728-pixel 4:2:2
// preview is 61 dB PSNR from the interpolated result, one from a 4:2:0
// photo 55 dB), and the decoder fuses the upsampling with the colour
// conversion, saving about 5% of the decode.
constexpr double kPlainChromaReduction = 1.5;

bool plainChromaFor(std::int64_t decodedLongEdge, std::int64_t longEdge) {
  return static_cast<double>(decodedLongEdge) >= kPlainChromaReduction * static_cast<double>(longEdge);
}

// Starts `info`, whose error trap the caller has set, decoding `jpeg` at
// DCT scale `factor` into RGBA rows with the fast integer DCT; false when
// that scale does not give sw × sh. `plainChroma` replicates subsampled
// chroma instead of interpolating it (see kPlainChromaReduction).
bool startScaledDecode(jpeg_decompress_struct& info, std::span<const std::uint8_t> jpeg, tjscalingfactor factor,
                       int sw, int sh, bool plainChroma) {
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  info.scale_num = static_cast<unsigned>(factor.num);
  info.scale_denom = static_cast<unsigned>(factor.denom);
  info.out_color_space = JCS_EXT_RGBA;
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = plainChroma ? FALSE : TRUE;
  jpeg_start_decompress(&info);
  return static_cast<int>(info.output_width) == sw && static_cast<int>(info.output_height) == sh;
}

// Decodes at DCT scale `factor` (giving sw × sh) and box-averages blocks of
// `k` × `k` while the scanlines arrive, so memory is that of the result and
// one scanline, however large the frame.
ImageRef decodeReduced(std::span<const std::uint8_t> jpeg, tjscalingfactor factor, int sw, int sh,
                       int k) {
  const int ow = std::max(1, sw / k);
  const int oh = std::max(1, sh / k);
  auto out = Image::make(ow, oh);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(sw) * 4);
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(ow) * 3);
  jpeg_decompress_struct info{};
  ErrorTrap trap{};
  trap.attach(info);
  if (setjmp(trap.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  if (!startScaledDecode(info, jpeg, factor, sw, sh, plainChromaFor(std::max(sw, sh), std::max(ow, oh)))) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  const int cw = std::min(sw, ow * k);
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    JSAMPROW row = line.data();
    jpeg_read_scanlines(&info, &row, 1);
    if (y / k >= oh) continue;
    for (int x = 0; x < cw; ++x) {
      const std::size_t o = static_cast<std::size_t>(x / k) * 3;
      for (int c = 0; c < 3; ++c) sums[o + static_cast<std::size_t>(c)] += line[static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(c)];
    }
    if (y % k == k - 1 || y == sh - 1) {
      const std::uint32_t n = static_cast<std::uint32_t>(cw / ow) * static_cast<std::uint32_t>(y % k + 1);
      std::uint8_t* dst = out->row(y / k);
      for (int x = 0; x < ow; ++x) {
        for (int c = 0; c < 3; ++c) {
          auto& sum = sums[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)];
          dst[x * 4 + c] = static_cast<std::uint8_t>((sum + n / 2) / n);
          sum = 0;
        }
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

// One band per this many output pixels, at most kMaxBands: a fit preview
// (2560 × 1707) is decoded in six, a grid thumbnail in one. Every further
// band entropy-decodes the rows before its own once more, so the extra
// work is spent only where the picture asked for is large.
constexpr std::int64_t kBandOutputPixels = 720'000;
constexpr std::int64_t kMaxBands = 6;
// Output rows reduced per step; the decoded rows they need are all that is
// kept, so the working set stays in cache.
constexpr std::int64_t kStepRows = 16;
// Skipping a decoded row (entropy decoding only) costs about this fraction
// of decoding it; later bands, which skip further, are made shorter by it.
constexpr double kSkipCost = 0.22;

// Where band `i` of `count` starts, as a fraction of the height: every band
// costs about the same, its skipped rows counted at kSkipCost.
double bandStart(std::int64_t i, std::int64_t count) {
  const double keep = 1.0 - kSkipCost;
  return (1.0 - std::pow(keep, static_cast<double>(i))) / (1.0 - std::pow(keep, static_cast<double>(count)));
}

// One decoder's share of a banded decode: it takes bands in order from
// `next` until none is left, skipping the rows between its bands, and
// writes their output rows. False when the frame does not decode.
bool decodeBands(std::span<const std::uint8_t> jpeg, tjscalingfactor factor, int sw, int sh,
                 const AreaReduction& reduction, Image& out, std::int64_t bands, std::atomic<std::int64_t>& next) {
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(sw) * 4;
  const auto [firstOfStep, endOfStep] = reduction.sourceRows(0, std::min(kStepRows, reduction.height()));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride) *
                                   static_cast<std::size_t>(endOfStep - firstOfStep + 2));
  std::vector<JSAMPROW> lines;
  const std::int64_t height = reduction.height();
  // A decoder of its own for each band: where a skip starts changes the
  // rows it hands over, so the pixels must not depend on which decoder took
  // the band before (that is, on how many cores there are).
  auto decodeBand = [&](std::int64_t band) {
    jpeg_decompress_struct info{};
    ErrorTrap trap{};
    trap.attach(info);
    if (setjmp(trap.jump) != 0) {
      jpeg_destroy_decompress(&info);
      return false;
    }
    if (!startScaledDecode(info, jpeg, factor, sw, sh,
                           plainChromaFor(std::max(sw, sh), std::max(reduction.width(), reduction.height())))) {
      jpeg_destroy_decompress(&info);
      return false;
    }
    // The buffer holds decoded rows [held, info.output_scanline).
    std::int64_t held = 0;
    const auto begin = static_cast<std::int64_t>(std::lround(bandStart(band, bands) * static_cast<double>(height)));
    const auto end = static_cast<std::int64_t>(std::lround(bandStart(band + 1, bands) * static_cast<double>(height)));
    for (std::int64_t row = begin; row < end; row += kStepRows) {
      const std::int64_t stop = std::min(end, row + kStepRows);
      const auto [first, last] = reduction.sourceRows(row, stop);
      const auto scanline = static_cast<std::int64_t>(info.output_scanline);
      if (first >= scanline) {
        if (first > scanline) jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(first - scanline));
        held = first;
      } else if (first > held) {
        std::memmove(buffer.data(), buffer.data() + (first - held) * stride,
                     static_cast<std::size_t>((scanline - first) * stride));
        held = first;
      }
      // All rows the step still lacks in one call: the decoder then hands
      // over a whole row group at a time instead of one row per call.
      if (const std::int64_t from = static_cast<std::int64_t>(info.output_scanline); from < last) {
        if ((last - held) * stride > static_cast<std::ptrdiff_t>(buffer.size())) {
          buffer.resize(static_cast<std::size_t>((last - held) * stride));
        }
        lines.clear();
        for (std::int64_t y = from; y < last; ++y) lines.push_back(buffer.data() + (y - held) * stride);
        for (std::size_t done = 0; done < lines.size();) {
          const JDIMENSION got =
              jpeg_read_scanlines(&info, lines.data() + done, static_cast<JDIMENSION>(lines.size() - done));
          if (got == 0) {  // a source in memory never suspends: give up rather than spin
            jpeg_destroy_decompress(&info);
            return false;
          }
          done += got;
        }
      }
      reduction.reduce(buffer.data(), held, stride, out, row, stop);
    }
    jpeg_destroy_decompress(&info);
    return true;
  };
  for (std::int64_t band = next++; band < bands; band = next++) {
    if (!decodeBand(band)) return false;
  }
  return true;
}

// Decodes at `factor` (giving sw × sh) and reduces to width × height by area
// averaging, in bands of output rows decoded side by side on the worker
// pool for large pictures: each decoder skips to its band's rows (entropy
// decoding only) and keeps just the rows of its current step.
ImageRef decodeBanded(std::span<const std::uint8_t> jpeg, tjscalingfactor factor, int sw, int sh,
                      std::int64_t width, std::int64_t height) {
  const AreaReduction reduction(sw, sh, width, height);
  auto out = Image::makeForOverwrite(width, height);
  const std::int64_t bands =
      std::clamp<std::int64_t>(width * height / kBandOutputPixels, 1, std::min(kMaxBands, height / kStepRows + 1));
  std::atomic<std::int64_t> next = 0;
  std::atomic<bool> failed = false;
  parallelFor(static_cast<std::size_t>(bands), [&](std::size_t) {
    if (!decodeBands(jpeg, factor, sw, sh, reduction, *out, bands, next)) failed = true;
  });
  if (failed) return nullptr;
  return out;
}

}  // namespace

std::optional<JpegInfo> readJpegInfo(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  Handle d(tjInitDecompress());
  if (!d.h) return std::nullopt;
  auto frame = readFrame(d.h, jpeg);
  if (!frame) return std::nullopt;
  return JpegInfo{frame->width, frame->height, findOrientation(jpeg)};
}

ImageRef decodeJpeg(std::span<const std::uint8_t> jpeg, std::int64_t minLongEdge) {
  if (jpeg.size() < 4) return nullptr;
  Handle d(tjInitDecompress());
  if (!d.h) return nullptr;
  auto frame = readFrame(d.h, jpeg);
  if (!frame) return nullptr;
  const int w = frame->width, h = frame->height;
  int count = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&count);
  int sw = w, sh = h;
  tjscalingfactor chosen{1, 1};
  const int longEdge = std::max(w, h);
  for (int i = 0; minLongEdge > 0 && factors && i < count; ++i) {
    // Only the halving scales have SIMD inverse DCTs; the others (5/8, 3/4,
    // ...) run in plain C and decode slower than the full frame does.
    if (factors[i].num != 1) continue;
    const int edge = TJSCALED(longEdge, factors[i]);
    const int cur = std::max(sw, sh);
    if (edge >= minLongEdge && edge < cur) {
      sw = TJSCALED(w, factors[i]);
      sh = TJSCALED(h, factors[i]);
      chosen = factors[i];
    }
  }
  // Where even the smallest DCT scale leaves far more than was asked for,
  // the reduction continues while decoding instead of after it.
  if (minLongEdge > 0) {
    const auto k = static_cast<int>(std::max(sw, sh) / minLongEdge);
    if (k >= 2) return decodeReduced(jpeg, chosen, sw, sh, k);
  }
  // A caller that asked for far less than this decode reduces it further.
  const bool plain = minLongEdge > 0 && plainChromaFor(std::max(sw, sh), minLongEdge);
  // TJPF_RGBA writes every byte, alpha as 255.
  auto out = Image::makeForOverwrite(sw, sh);
  auto* dst = out->row(0);
  if (tjDecompress2(d.h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), dst, sw,
                    static_cast<int>(out->bytesPerRow()), sh, TJPF_RGBA,
                    TJFLAG_FASTDCT | (plain ? TJFLAG_FASTUPSAMPLE : 0)) != 0) {
    // Warnings (a truncated tail) still leave a usable image; errors do not.
    if (tjGetErrorCode(d.h) != TJERR_WARNING) return nullptr;
  }
  return out;
}

ImageRef decodeJpegResized(std::span<const std::uint8_t> jpeg, std::int64_t width, std::int64_t height) {
  if (jpeg.size() < 4 || width < 1 || height < 1) return nullptr;
  Handle d(tjInitDecompress());
  if (!d.h) return nullptr;
  auto frame = readFrame(d.h, jpeg);
  if (!frame || width > frame->width || height > frame->height) return nullptr;
  int count = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&count);
  tjscalingfactor chosen{1, 1};
  int sw = frame->width, sh = frame->height;
  for (int i = 0; factors && i < count; ++i) {
    if (factors[i].num != 1) continue;  // the halving scales only, as above
    const int fw = TJSCALED(frame->width, factors[i]), fh = TJSCALED(frame->height, factors[i]);
    if (fw >= width && fh >= height && fw < sw) {
      sw = fw;
      sh = fh;
      chosen = factors[i];
    }
  }
  if (sw == width && sh == height) return decodeJpeg(jpeg, std::max(width, height));
  const auto k = static_cast<int>(std::min(sw / width, sh / height));
  if (k >= 2) {
    ImageRef reduced = decodeReduced(jpeg, chosen, sw, sh, k);
    if (!reduced || (reduced->width() == width && reduced->height() == height)) return reduced;
    return areaDownscale(*reduced, width, height);
  }
  return decodeBanded(jpeg, chosen, sw, sh, width, height);
}

namespace {

// Rows [begin, end) of `image` as a JPEG of their own; nullopt on failure.
std::optional<std::vector<std::uint8_t>> encodeRows(const Image& image, std::int64_t begin, std::int64_t end,
                                                    int quality) {
  Handle c(tjInitCompress());
  if (!c.h) return std::nullopt;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (tjCompress2(c.h, image.row(begin), static_cast<int>(image.width()), static_cast<int>(image.bytesPerRow()),
                  static_cast<int>(end - begin), TJPF_RGBA, &buffer, &size, TJSAMP_420, quality, 0) != 0) {
    tjFree(buffer);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  tjFree(buffer);
  return bytes;
}

// Where the frame header, the scan header and the entropy-coded data after
// it start in a JPEG from encodeRows; all 0 when the stream has no frame,
// no scan, or nothing after its scan header before the closing EOI.
struct Layout {
  std::size_t frame = 0;  // the SOF0 marker
  std::size_t scan = 0;   // the SOS marker
  std::size_t data = 0;   // the first byte after the scan header
};
Layout layoutOf(const std::vector<std::uint8_t>& j) {
  Layout l;
  std::size_t i = 2;  // after SOI
  while (i + 4 <= j.size() && j[i] == 0xFF) {
    const std::uint8_t marker = j[i + 1];
    const std::size_t length = static_cast<std::size_t>(j[i + 2]) << 8 | j[i + 3];
    if (marker == 0xC0) l.frame = i;
    if (marker == 0xDA) {
      l.scan = i;
      l.data = i + 2 + length;
      const bool closed = j.size() >= l.data + 2 && j[j.size() - 2] == 0xFF && j.back() == 0xD9;
      return closed && l.frame != 0 ? l : Layout{};
    }
    i += 2 + length;
  }
  return {};
}

// Images of at least this many pixels are encoded in bands side by side:
// one thread took 55-80 ms for the 8-megapixel render of
// bench/render/render_bench.cpp. Smaller ones (previews, thumbnails) keep
// one stream without restart markers.
constexpr std::int64_t kBandedEncodePixels = 2'000'000;
// Rows of a band at least; a multiple of the 16-row MCU of 4:2:0.
constexpr std::int64_t kEncodeBandRows = 256;

}  // namespace

// A large image is cut into bands of whole MCU rows, each encoded on its
// own on the worker pool with the same tables, and the bands' entropy-coded
// data are joined by restart markers under the first band's headers, its
// frame height set to the whole image's and a restart interval of one band
// added. Every band's data starts with reset DC predictors and ends padded
// to a byte, as a restart interval does, and 4:2:0 subsampling and the DCT
// never read across an MCU row, so the decoded pixels are those of the
// image encoded in one piece.
std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double quality) {
  if (image.width() < 1 || image.height() < 1 || !std::isfinite(quality)) return std::nullopt;
  const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
  const std::int64_t w = image.width(), h = image.height();
  // The restart interval counts MCUs in 16 bits.
  const std::int64_t mcusPerRow = (w + 15) / 16;
  const std::int64_t maxRows = 65535 / mcusPerRow * 16;
  const std::int64_t bandRows = std::min(maxRows, std::max(kEncodeBandRows, (h / 16 + 7) / 8 * 16));
  if (w * h < kBandedEncodePixels || bandRows < 16 || bandRows >= h) return encodeRows(image, 0, h, q);
  const auto bands = static_cast<std::size_t>((h + bandRows - 1) / bandRows);
  std::vector<std::optional<std::vector<std::uint8_t>>> parts(bands);
  parallelFor(bands, [&](std::size_t b) {
    const auto begin = static_cast<std::int64_t>(b) * bandRows;
    parts[b] = encodeRows(image, begin, std::min(h, begin + bandRows), q);
  });
  std::vector<Layout> layouts;
  for (const auto& part : parts) {
    if (!part) return std::nullopt;
    layouts.push_back(layoutOf(*part));
    if (layouts.back().data == 0) return std::nullopt;
  }
  const std::vector<std::uint8_t>& first = *parts[0];
  std::vector<std::uint8_t> out(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(layouts[0].scan));
  out[layouts[0].frame + 5] = static_cast<std::uint8_t>(h >> 8);  // SOF0: marker, length, precision, height
  out[layouts[0].frame + 6] = static_cast<std::uint8_t>(h & 0xFF);
  const auto interval = static_cast<std::uint16_t>(bandRows / 16 * mcusPerRow);
  const std::uint8_t restart[] = {0xFF, 0xDD, 0, 4, static_cast<std::uint8_t>(interval >> 8),
                                  static_cast<std::uint8_t>(interval & 0xFF)};
  out.insert(out.end(), std::begin(restart), std::end(restart));
  out.insert(out.end(), first.begin() + static_cast<std::ptrdiff_t>(layouts[0].scan),
             first.begin() + static_cast<std::ptrdiff_t>(layouts[0].data));
  for (std::size_t b = 0; b < bands; ++b) {
    const std::vector<std::uint8_t>& part = *parts[b];
    if (b > 0) {
      out.push_back(0xFF);
      out.push_back(static_cast<std::uint8_t>(0xD0 + (b - 1) % 8));
    }
    // Each band's data runs to its EOI, the last two bytes.
    out.insert(out.end(), part.begin() + static_cast<std::ptrdiff_t>(layouts[b].data), part.end() - 2);
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

}  // namespace zelto
