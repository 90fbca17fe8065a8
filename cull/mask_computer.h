// cull/mask_computer.h: the subject, background, people and sky masks behind
// the develop session's AI mask layers.
//
// Input is an `AnalysisImage`, an 8-bit sRGB copy of the photo as rendered,
// read back from a GPU texture at most 1024 pixels on the long edge; output
// is a `MaskBitmap`, one byte per pixel, 0 unselected to 255 selected.
// Subject (and, inverted by the develop session, background) and people
// masks come from the platform's segmentation request, a classical estimate
// on this system (platform/vision/pixel_buffer.h); a photo where it finds no
// subject or nobody ends in `MaskComputeError` nothingFound with "subject"
// or "people", a request that cannot run (the face model missing) in
// failed. The sky mask comes from the sky estimator and never fails.
//
// `compute` blocks its caller (run it on the worker pool); it ignores
// cancellation, so a caller that gave up still gets its result. Any number
// may run at once; everything here is a plain value or a pure function.
//
// Example:
//   auto image = AnalysisImage::readBack(*proxyTexture, 1024);
//   MaskBitmap sky = MaskComputer::compute(AIMaskKind::sky, *image);
//   try { MaskComputer::compute(AIMaskKind::people, *image); }
//   catch (const MaskComputeError& e) { show("People: " + std::string(e.what())); }
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/gpu/device.h"
#include "platform/imageio/image.h"
#include "platform/vision/pixel_buffer.h"
#include "recipe/mask_bitmap.h"
#include "recipe/mask_shape.h"

namespace zelto {

struct AnalysisImage {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> rgba;  // 4 bytes per pixel, sRGB-encoded, alpha 255

  /// The texture (RGBA 16-bit unsigned normalised or half float) reduced by
  /// block averages to at most `maxLongEdge` (never enlarged) and encoded
  /// as sRGB; none for an empty texture or another format. Blocks until
  /// the GPU has delivered the pixels.
  static std::optional<AnalysisImage> readBack(const Texture& texture, std::int64_t maxLongEdge);
  /// The same over the texture's bytes (rows packed, 8 bytes per pixel).
  static std::optional<AnalysisImage> fromTexturePixels(PixelFormat format, std::int64_t width,
                                                        std::int64_t height,
                                                        const std::vector<std::uint8_t>& bytes,
                                                        std::int64_t maxLongEdge);

  bool isWellFormed() const;
  /// The pixels as an image; nullptr for a malformed image.
  ImageRef makeImage() const;
  /// Linear-light R, G, B of the pixel holding (u, v), clamped into the image.
  std::array<float, 3> linearRGB(float u, float v) const;
  bool operator==(const AnalysisImage&) const = default;
};

/// `nothingFound`: the request found no subject or people (payload names
/// which); `failed`: a request or its buffer failed (payload is the whole
/// message); `noImage`: there is no image to analyse.
class MaskComputeError : public Error {
 public:
  enum class Case { nothingFound, failed, noImage };
  static MaskComputeError nothingFound(const std::string& what) { return {Case::nothingFound, what}; }
  static MaskComputeError failed(const std::string& message) { return {Case::failed, message}; }
  static MaskComputeError noImage() { return {Case::noImage, ""}; }
  Case kase;
  std::string payload;

 private:
  MaskComputeError(Case c, const std::string& p);
};

namespace MaskComputer {

/// The mask of `kind`; background is the subject mask (the develop session
/// inverts it). Throws MaskComputeError.
MaskBitmap compute(AIMaskKind kind, const AnalysisImage& image);
MaskBitmap subjectMask(const AnalysisImage& image);
/// Throws nothingFound("people") when the mask covers 0.1% or less.
MaskBitmap peopleMask(const AnalysisImage& image);
/// An "L008", "L00f" or "L00h" buffer as bytes; floats above 0 become
/// trunc(min(v, 1) × 255), anything else 0. Throws failed("empty mask
/// buffer") or failed("unsupported mask pixel format").
MaskBitmap bitmapFromPixelBuffer(const PixelBuffer& buffer);

}  // namespace MaskComputer
}  // namespace zelto
