// merge/panorama_render.h: the rendering half of the panorama stitch.
//
// From the alignment (per-frame world-to-frame matrices, projection, focal,
// pair exposure ratios) it fixes the output extent and scale, the gains and
// the automatic crop, creates the writer and renders the tiles into it.
// Fills the result's output, gains, cropped, origin and outputFocal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "merge/frame_bank.h"
#include "merge/panorama_stitch.h"

namespace zelto::PanoramaStitch {

/// Output tile side; the last tile of a row or column holds the remainder.
inline constexpr std::int64_t tileSize = 1024;

/// The tile starts along one axis of `size` pixels: 0, 1024, … with their lengths.
std::vector<std::pair<std::int64_t, std::int64_t>> tileSpans(std::int64_t size);

/// The output scale for an extent of w0 × h0 pixels at the full focal: 1,
/// or below 1 when the output exceeds `maxPixels` or 60000 pixels a side.
double outputScale(double w0, double h0, std::int64_t maxPixels);

void renderPanorama(FrameBank& bank, const Alignment& alignment, const std::vector<double>& ratios,
                    const PanoramaOptions& options, const std::string& url, MergeControl& control,
                    std::shared_ptr<DngFileSystem> fileSystem, PanoramaResult& result);

}  // namespace zelto::PanoramaStitch
