// export/export_renderer.h: the interface through which the export queue
// turns a photo and its recipe into a bitmap, the CPU renderer, and the
// gate that lets one full CPU decode run at a time.
//
// Contract of every renderer: the bitmap has 16 bits per component when
// `bitDepth` is sixteen, else 8 (the first overload always 8); it may
// already be reduced to `maxLongEdge` (absent, 0 or negative: full size);
// it may be in any colour space and is unsharpened (the pipeline finishes
// it). Failures are thrown as errors with a one-line what(); a stop
// requested on `stop` is thrown as ExportError::cancelled. Renderers are
// called from several jobs at once.
//
// The CPU renderer decodes the RAW file through a RawDecoder (holding the
// decode gate only for the decode), applies only the recipe's exposure as
// a gain on linear light, encodes to sRGB through a 65,536-entry table and
// scales to the limit. It draws no watermark. Nothing in the application
// selects it; it is the reference the GPU renderer is judged against.
//
// Example:
//   CPUExportRenderer cpu(std::make_shared<LibRawDecoder>());
//   ExportBitmap b = cpu.render(source, recipe, 2048, ExportBitDepth::eight, stop);
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "export/export_bitmap.h"
#include "export/export_job.h"
#include "raw/raw_decoder.h"

namespace zelto {

class ExportRenderer {
 public:
  virtual ~ExportRenderer() = default;
  virtual ExportBitmap render(const ExportJob::Source& source, const EditRecipe& recipe,
                              std::optional<std::int64_t> maxLongEdge, ExportBitDepth bitDepth,
                              const std::optional<Watermark>& watermark, std::stop_token stop) = 0;
  /// 8 bits and no watermark.
  ExportBitmap render(const ExportJob::Source& source, const EditRecipe& recipe,
                      std::optional<std::int64_t> maxLongEdge, std::stop_token stop) {
    return render(source, recipe, maxLongEdge, ExportBitDepth::eight, std::nullopt, std::move(stop));
  }
  /// No watermark.
  ExportBitmap render(const ExportJob::Source& source, const EditRecipe& recipe,
                      std::optional<std::int64_t> maxLongEdge, ExportBitDepth bitDepth, std::stop_token stop) {
    return render(source, recipe, maxLongEdge, bitDepth, std::nullopt, std::move(stop));
  }
};

/// A first-come, first-served semaphore: a released permit goes to the
/// oldest waiter, so a later caller never overtakes one already waiting.
/// Waiting is not interrupted by cancellation.
class DecodeGate {
 public:
  explicit DecodeGate(int permits = 1) : available_(permits) {}
  /// The process's gate of the CPU renderer, one permit.
  static DecodeGate& shared();

  void acquire();
  void release();
  /// Callers waiting for a permit that has not yet been passed to them.
  std::size_t waiterCount();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int available_;
  std::uint64_t nextTicket_ = 0;   // handed to each waiter in arrival order
  std::uint64_t servedUpTo_ = 0;   // waiters with a ticket below this hold a permit
};

class CPUExportRenderer final : public ExportRenderer {
 public:
  explicit CPUExportRenderer(std::shared_ptr<const RawDecoder> decoder, DecodeGate& gate = DecodeGate::shared())
      : decoder_(std::move(decoder)), gate_(gate) {}

  using ExportRenderer::render;
  /// Draws no watermark.
  ExportBitmap render(const ExportJob::Source& source, const EditRecipe& recipe,
                      std::optional<std::int64_t> maxLongEdge, ExportBitDepth bitDepth,
                      const std::optional<Watermark>& watermark, std::stop_token stop) override;

  /// The 65,536 entries mapping a linear 16-bit sample, times 2^exposure, to
  /// an sRGB-encoded value at `bitDepth` (halves away from zero).
  static std::vector<std::uint16_t> toneTable(float exposure, ExportBitDepth bitDepth);
  /// The bitmap of a decoded image through `table`: sRGB, fourth component
  /// full scale. Throws renderFailed unless the image holds exactly red,
  /// green and blue for each of its pixels.
  static ExportBitmap toBitmap(const DecodedImage& image, const std::vector<std::uint16_t>& table,
                               ExportBitDepth bitDepth);

 private:
  std::shared_ptr<const RawDecoder> decoder_;
  DecodeGate& gate_;
};

}  // namespace zelto
