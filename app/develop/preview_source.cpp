/*
 * Turns a photo's embedded JPEG into a linear 16-bit texture that the renderer can use as a
 * source. makePreviewSource drives the steps in order: find the preview, read its size, decode it
 * reduced, turn it upright, linearise it through a lookup table and upload it. A missing preview,
 * a failed decode or a refused upload ends in nullptr.
 */
#include "app/develop/preview_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/imageio/image.h"
#include "platform/imageio/jpeg_codec.h"
#include "raw/embedded_jpeg_reader.h"
#include "raw/raw_decoder.h"
#include "render/render_engine.h"

namespace zelto {

namespace {

const std::array<std::uint16_t, 256>& previewLinearTable() {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    // Applies the sRGB decoding curve, linear near black and a power above. Byte 10 is 0.0392,
    // below the threshold, and gives 199; byte 255 gives 65535.
    for (int i = 0; i < 256; ++i) {
      const double e = i / 255.0;
      const double l = e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
      t[std::size_t(i)] = static_cast<std::uint16_t>(std::lround(l * 65535));
    }
    return t;
  }();
  return table;
}

std::optional<EmbeddedPreview> previewOf(const RawDecoder& decoder, const std::filesystem::path& file) {
  // The direct file reader is tried first; the decoder is asked only when that finds nothing, and
  // an exception from it counts as having no preview.
  if (auto p = EmbeddedJpegReader::read(file)) return p;
  try {
    return decoder.embeddedPreview(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Interleaved 16-bit linear RGB of an sRGB-encoded RGBA image, rows top first.
std::vector<std::uint16_t> previewLinearRGB16(const Image& image) {
  const auto& table = previewLinearTable();
  std::vector<std::uint16_t> out(std::size_t(image.width() * image.height() * 3));
  std::uint16_t* o = out.data();
  for (std::int64_t y = 0; y < image.height(); ++y) {
    // The pointer is fetched anew for each row, so rows need not be contiguous in memory. The
    // fourth byte of each pixel is skipped.
    const std::uint8_t* p = image.row(y);
    for (std::int64_t x = 0; x < image.width(); ++x, p += 4) {
      *o++ = table[p[0]];
      *o++ = table[p[1]];
      *o++ = table[p[2]];
    }
  }
  return out;
}

}  // namespace

std::shared_ptr<Texture> makePreviewSource(RenderEngine& engine, const RawDecoder& decoder,
                                           const std::filesystem::path& file, int longEdge) {
  const auto preview = previewOf(decoder, file);
  if (!preview || preview->format != EmbeddedPreview::Format::jpeg || longEdge <= 0) return nullptr;
  const auto info = readJpegInfo(preview->data);
  if (!info || info->width <= 0 || info->height <= 0) return nullptr;
  // Capped at 1 so that a small preview is never enlarged. A 6000 x 4000 preview with longEdge
  // 1920 gives k = 0.32 and decodes at 1920 x 1280.
  const double k = std::min(1.0, double(longEdge) / double(info->longEdge()));
  // At least one pixel, since a very thin image could otherwise round to a side of 0.
  const auto side = [k](std::int64_t s) { return std::max<std::int64_t>(1, std::llround(k * double(s))); };
  ImageRef image = decodeJpegResized(preview->data, side(info->width), side(info->height));
  if (!image) return nullptr;
  // If turning yields no image, the unturned one is used. The texture size is read afterwards
  // because a quarter turn swaps width and height.
  if (ImageRef upright = orientImage(*image, preview->orientation)) image = std::move(upright);
  try {
    return engine.makeTexture(int(image->width()), int(image->height()), previewLinearRGB16(*image));
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace zelto
