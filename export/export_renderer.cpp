/*
 * Renders a photo on the CPU behind a gate that limits concurrent decodes. A render waits for a
 * permit, decodes, returns the permit and only then maps the samples through a lookup table and
 * scales, so those later steps can overlap between jobs. The gate's counters are touched only
 * under its mutex.
 */
#include "export/export_renderer.h"

#include <cmath>
#include <cstring>

#include "export/bitmap_ops.h"

namespace zelto {

DecodeGate& DecodeGate::shared() {
  static DecodeGate gate(1);
  return gate;
}

// A permit is taken at once only when nobody is queued; otherwise the caller draws a ticket and
// sleeps until servedUpTo_ passes it. With the single permit held, B draws 0 and C draws 1; the
// first release sets servedUpTo_ to 1, so B proceeds and C sleeps on.
void DecodeGate::acquire() {
  std::unique_lock guard(lock_);
  if (available_ > 0 && servedUpTo_ == nextTicket_) {
    --available_;
    return;
  }
  const std::uint64_t ticket = nextTicket_++;
  changed_.wait(guard, [&] { return ticket < servedUpTo_; });
}

void DecodeGate::release() {
  std::lock_guard guard(lock_);
  if (servedUpTo_ < nextTicket_) {
    ++servedUpTo_;  // the permit passes straight to the oldest waiter
    // Waiters share one condition variable, so notify_one could wake a thread whose ticket is not
    // due and leave the due one asleep.
    changed_.notify_all();
  } else {
    ++available_;
  }
}

std::size_t DecodeGate::waiterCount() {
  std::lock_guard guard(lock_);
  return static_cast<std::size_t>(nextTicket_ - servedUpTo_);
}

std::vector<std::uint16_t> CPUExportRenderer::toneTable(float exposure, ExportBitDepth bitDepth) {
  const float gain = std::pow(2.0f, exposure);
  const double scale = bitDepth == ExportBitDepth::sixteen ? 65535.0 : 255.0;
  std::vector<std::uint16_t> table(65536);
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Clamped so that no entry exceeds the scale: at exposure 1, entry 32768 comes to about
    // 1.00002, becomes 1 and is stored as 255 at eight bits.
    const double v = std::min(static_cast<double>(i) / 65535.0 * gain, 1.0);
    const double encoded = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
    table[i] = static_cast<std::uint16_t>(std::round(encoded * scale));
  }
  return table;
}

ExportBitmap CPUExportRenderer::toBitmap(const DecodedImage& image, const std::vector<std::uint16_t>& table,
                                         ExportBitDepth bitDepth) {
  const auto pixels = static_cast<std::size_t>(std::max<std::int64_t>(image.width, 0) *
                                               std::max<std::int64_t>(image.height, 0));
  if (image.width <= 0 || image.height <= 0 || image.rgb16.size() != 3 * pixels) {
    throw ExportError::renderFailed("the decoded image does not hold red, green and blue for each pixel of its size");
  }
  const bool wide = bitDepth == ExportBitDepth::sixteen;
  std::vector<std::uint8_t> out(pixels * 4 * (wide ? 2 : 1));
  const std::uint16_t* in = image.rgb16.data();
  if (wide) {
    auto* o = reinterpret_cast<std::uint16_t*>(out.data());
    for (std::size_t i = 0; i < pixels; ++i) {
      o[4 * i] = table[in[3 * i]];
      o[4 * i + 1] = table[in[3 * i + 1]];
      o[4 * i + 2] = table[in[3 * i + 2]];
      o[4 * i + 3] = 65535;
    }
  } else {
    for (std::size_t i = 0; i < pixels; ++i) {
      // Narrowing loses nothing provided the table was built for eight bits, where no entry
      // exceeds 255.
      out[4 * i] = static_cast<std::uint8_t>(table[in[3 * i]]);
      out[4 * i + 1] = static_cast<std::uint8_t>(table[in[3 * i + 1]]);
      out[4 * i + 2] = static_cast<std::uint8_t>(table[in[3 * i + 2]]);
      out[4 * i + 3] = 255;
    }
  }
  return ExportBitmap(image.width, image.height, wide ? 16 : 8, ExportColorSpace::sRGB, std::move(out));
}

ExportBitmap CPUExportRenderer::render(const ExportJob::Source& source, const EditRecipe& recipe,
                                       std::optional<std::int64_t> maxLongEdge, ExportBitDepth bitDepth,
                                       const std::optional<Watermark>&, std::stop_token stop) {
  gate_.acquire();
  DecodedImage image;
  try {
    image = decoder_->decode(source.url);
  } catch (const std::exception& e) {
    gate_.release();
    throw ExportError::renderFailed(e.what());
  }
  gate_.release();
  // A stop requested during the wait or the decode takes effect here, after the permit has been
  // returned.
  if (stop.stop_requested()) throw ExportError::cancelled();
  const auto bitmap = toBitmap(image, toneTable(recipe.exposure, bitDepth), bitDepth);
  // The samples are no longer needed, so they are dropped before scaling.
  image = DecodedImage{};
  return BitmapOps::scale(bitmap, maxLongEdge);
}

}  // namespace zelto
