// app/develop/develop_gpu.h: the editor's GPU work that needs no Qt.
//
// Making the editor's engine (with its memory budget, the user's camera
// profiles, the histogram pass and the proxy scaler, and one warm-up pass
// that compiles what the first photo needs), measuring a recipe's
// histogram from a small render, and rendering the unedited photo small
// for analysis. Every function blocks until the GPU has finished: call
// them off the GUI thread.
//
// Example:
//   auto gpu = makeDevelopGpu({}, ProfileStore(dir), true);   // null without a GPU
//   std::optional<Histogram> h = computeHistogram(*gpu, source, recipe);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/develop/develop_model.h"

namespace zelto {

/// The engine from `make` (none: the machine's GPU, bgra8Unorm, memory
/// pressure watched) with the machine's budget and `profiles`, and the
/// passes built on it; null when it cannot be made.
std::shared_ptr<DevelopGpu> makeDevelopGpu(const std::function<std::shared_ptr<RenderEngine>()>& make,
                                           const ProfileStore& profiles, bool warmUp);
/// Renders two small recipes (the second with every common stage active)
/// and one histogram, discarding the results; failures are ignored.
void warmUp(DevelopGpu& gpu);
/// The histogram of `recipe` rendered from `source` at a long edge of 512;
/// none when the output is empty or a texture or the render fails.
std::optional<Histogram> computeHistogram(DevelopGpu& gpu, const std::shared_ptr<Texture>& source,
                                          const EditRecipe& recipe);
/// Renders `recipe` from `source` into a new rgba8Unorm texture of w x h
/// and waits; nullptr when a texture or the render fails.
std::shared_ptr<Texture> renderSmall(RenderEngine& engine, const std::shared_ptr<Texture>& source,
                                     const EditRecipe& recipe, int width, int height);

struct AnalysisPixels {
  std::vector<std::uint8_t> rgba;  // 8-bit R, G, B, A
  int width = 0, height = 0;
};
/// The unedited photo (the default recipe with its "Standard" look) at
/// `longEdge` (each side at least 16), read back.
std::optional<AnalysisPixels> renderForAnalysis(RenderEngine& engine, const std::shared_ptr<Texture>& source,
                                                int longEdge);

}  // namespace zelto
