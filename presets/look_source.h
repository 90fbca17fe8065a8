// presets/look_source.h: one photo on the GPU, rendered small for measuring.
//
// A `LookSource` decodes a photo's RAW file once (sensor data demosaiced on
// the GPU with the fast quality, else the decoder's full decode uploaded),
// keeps it averaged down to a working copy of at most `kLookWorkingSide`
// pixels on the long side (renditions are small: the stages then run over
// a tenth of the pixels; a Bayer mosaic is demosaiced straight into it, so
// no full-size image is made), and renders any recipe over it at a requested
// long side, sized from the photo's full size, reading the
// pixels back as blue, green, red, alpha bytes, rows packed. Every look
// source shares one render engine, made on first use under a once-only
// initialisation; when making it fails, it is never tried again and every
// `make` throws `LookSourceError` (`noEngine`). `render` blocks until the
// GPU has finished; call it off the GUI thread. Renders of one source are
// serialised by the engine's queue.
//
// The batch features measure photos on a 224-pixel rendition of the plain
// recipe (`measurePhoto`) and turn the measurement into automatic tone
// settings (`magicBaselineSuggestion`).
//
// Example:
//   auto source = LookSource::make("/photos/IMG_1.CR2");       // throws
//   if (auto r = source->render(EditRecipe{}, 224)) use(r->pixels, r->width, r->height);
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "recipe/auto_tone.h"
#include "recipe/edit_recipe.h"
#include "recipe/geometry.h"
#include "recipe/look_match.h"

namespace zelto {

class RenderEngine;
class Texture;

class LookSourceError : public Error {
 public:
  enum class Case { noEngine };
  explicit LookSourceError(Case c) : Error("noEngine"), kase(c) {}
  Case kase;
};

/// The pixels of one render: width × height × 4 bytes (blue, green, red,
/// alpha), rows top to bottom without padding.
struct Rendition {
  std::vector<std::uint8_t> pixels;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

/// The rendition size of a `width` × `height` output scaled so that its
/// longer side is `length`: each side truncated, at least 1. None when a
/// side of the output is below 1.
std::optional<std::pair<std::int64_t, std::int64_t>> renditionSize(std::int64_t width, std::int64_t height,
                                                                   std::int64_t length);

/// The long side of a look source's working copy: twice the largest
/// rendition its users ask for (560-pixel previews).
inline constexpr std::int64_t kLookWorkingSide = 1120;

class LookSource {
 public:
  /// Decodes `file` on the shared engine. Throws LookSourceError (noEngine)
  /// and the decoder's or the engine's errors unchanged.
  static std::shared_ptr<LookSource> make(const std::filesystem::path& file);
  /// The shared engine, made on the first call; none when it could not be made.
  static std::shared_ptr<RenderEngine> sharedEngine();

  /// `recipe` over the photo with its longer side `length`; none when the
  /// recipe leaves no area or the GPU cannot make or encode the render.
  std::optional<Rendition> render(const EditRecipe& recipe, std::int64_t length) const;

  /// `width` × `height`: the photo's size, which renditions are sized
  /// from; 0: the texture's own.
  LookSource(std::shared_ptr<RenderEngine> engine, std::shared_ptr<Texture> texture, std::int64_t width = 0,
             std::int64_t height = 0);

 private:
  std::shared_ptr<RenderEngine> engine_;
  std::shared_ptr<Texture> texture_;
  std::int64_t width_;
  std::int64_t height_;
};

/// The statistics of a rendition (blue first).
LookStats measureRendition(const Rendition& r);
/// The look of `file` as shot: the plain recipe (with `geometry` when given)
/// at 224 pixels. None when the file cannot be decoded or rendered.
std::optional<LookStats> measurePhoto(const std::filesystem::path& file,
                                      const std::optional<Geometry>& geometry = std::nullopt);
/// Automatic tone from the statistics of a 224-pixel plain rendition: the
/// shares of pixels in luma bins 250 to 255 and 0 to 3 are the clipped
/// highlights and shadows (over a pixel count of at least 1).
AutoEdit::Suggestion magicBaselineSuggestion(const LookStats& stats);
/// `recipe` with the look solved from `target` toward `reference` blended in
/// at `strength` (1 = full) over the sections the options select.
EditRecipe matchedRecipe(const EditRecipe& recipe, const LookStats& target, const LookStats& reference,
                         const MatchLook::Options& options, double strength);
/// `recipe` with the suggestion's exposure, tone values and vibrance.
EditRecipe applySuggestion(EditRecipe recipe, const AutoEdit::Suggestion& s);

}  // namespace zelto
