// cull/sharpness_analyzer.h: how sharp a photo is, from 0 (no usable detail)
// towards 1 (crisp).
//
// The photo is reduced to a small grey plane, a discrete Laplacian is taken,
// the noise level of the whole plane is estimated from the Laplacian's
// lower quartile, and a grid of tiles is scored by edge strength relative
// to local contrast, with the noise taken off. The score is the mean of the
// best tenth of the tiles (at least one), so a sharp subject on a soft
// background scores as sharp, a focused low-contrast subject is not called
// blurry, and high-ISO grain does not count as detail.
//
// Everything here is a pure computation on values and safe to run from
// several threads at once. The whole-photo analysis never looks at more
// than `analysisLongEdge` pixels on the long edge.
//
// Example:
//   SharpnessAnalyzer analyzer;                       // the defaults below
//   SharpnessAnalyzer::Result r = analyzer.analyze(*preview);
//   r.score        // 0.62
//   r.tile(3, 0)   // value of the fourth tile of the top row
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/json.h"
#include "platform/imageio/image.h"
#include "platform/vision/grey_image.h"

namespace zelto {

/// A working grey image: width × height values in [0, 1], rows from the top.
struct GreyPlane {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<float> values;
};

class SharpnessAnalyzer {
 public:
  struct Configuration {
    std::int64_t analysisLongEdge = 512;  // pixels of the grey plane's long edge
    std::int64_t tileColumns = 8;         // counts below 1 are measured as 1
    std::int64_t tileRows = 8;
    double topTileFraction = 0.1;    // share of the best tiles averaged into the score
    float contrastSoftening = 0.04f; // added to a tile's contrast before dividing by it
    float flatContrast = 0.01f;      // tiles of less contrast are flat and stay 0
    float noiseFloorSigma = 0.0051f; // lowest noise level the estimate may give
    float noiseMargin = 1.5f;        // multiple of the noise variance taken off each tile
    float crispnessScale = 0.45f;    // scale of the map from edge strength to tile value
    bool operator==(const Configuration&) const = default;
  };

  struct Result {
    float score = 0;      // mean of the best tiles; 0 without usable detail
    float crispness = 0;  // −crispnessScale × ln(1 − score); +∞ when score ≥ 1
    float noiseSigma = 0; // noise level used; 0 when nothing was measured
    std::int64_t tileColumns = 0;
    std::int64_t tileRows = 0;
    std::vector<float> tiles;  // tileColumns × tileRows, row by row from the top

    /// The tile at (column, row); outside the grid is a programming error.
    float tile(std::int64_t column, std::int64_t row) const;
    /// The mean of all tile values; 0 without tiles.
    float meanTile() const;
    bool operator==(const Result&) const = default;
  };

  Configuration configuration;

  SharpnessAnalyzer() = default;
  explicit SharpnessAnalyzer(Configuration c) : configuration(c) {}

  /// The image measured at `analysisLongEdge`; the zero result when no grey
  /// plane can be made.
  Result analyze(const Image& image) const;
  /// The plane measured under `configuration`; never fails.
  Result measure(const GreyPlane& plane) const;
  /// Score 0 and `tileColumns` × `tileRows` zero tiles, the counts taken
  /// unchanged from `configuration`.
  Result zeroResult() const;

  /// `region` of `image` scaled to `longEdge` pixels on its long edge (small
  /// images are enlarged); none when the image, the region or the edge is empty.
  static std::optional<GreyPlane> greyPlane(const Image& image, std::int64_t longEdge);
  static std::optional<GreyPlane> greyPlane(const Image& image, PixelRegion region,
                                            std::int64_t longEdge);
  /// The p-quantile of |v| over `values` from a 4096-bin histogram; 0 when empty.
  static float absQuantile(const std::vector<float>& values, double fraction);
};

// JSON form: "score", "crispness", "noiseSigma", "tileColumns", "tileRows",
// "tiles"; all six required. Writing a non-finite number throws
// JsonError::notFinite (a score of 1 has an infinite crispness).
void to_json(Json& j, const SharpnessAnalyzer::Result& r);
void from_json(const Json& j, SharpnessAnalyzer::Result& r);

}  // namespace zelto
