/*
 * Reduces an image to a grey plane, takes its Laplacian and rates a grid of tiles on it. analyze
 * calls greyPlane and passes the plane to measure, or falls back to zeroResult when there is none.
 * measure draws one noise level from the whole Laplacian through absQuantile, rates the tiles one
 * by one against it, and only then ranks them for the score. The methods keep no state between
 * calls beyond the configuration they read. The two JSON functions at the end carry a Result to
 * storage and back.
 */
#include "cull/sharpness_analyzer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <limits>

namespace zelto {
namespace {

// The 25th percentile of |X| for a standard normal X: the quartile of the
// Laplacian divided by it estimates the noise where noise dominates.
constexpr float normalAbsQuartile = 0.3186f;
// A bin spans 1/4096, about 0.00024, which bounds the resolution of the noise estimate. A
// Laplacian of values in [0, 1] can reach 4 in magnitude, but everything from 4095/4096 up shares
// the last bin.
constexpr int histogramBins = 4096;

struct Grid {
  std::int64_t columns;
  std::int64_t rows;
};

// Raising the counts to 1 keeps measure from dividing by a zero count and gives it at least one
// tile to rank: 0 columns and 2 rows become a 1 × 2 grid.
Grid gridOf(const SharpnessAnalyzer::Configuration& c) {
  return {std::max<std::int64_t>(c.tileColumns, 1), std::max<std::int64_t>(c.tileRows, 1)};
}

// Inverts the map 1 − exp(−strength / scale) that measure applies to tiles, so it leads back to
// the unbounded strength scale: a score of 0.5 at scale 0.45 gives about 0.312. The guard keeps
// the logarithm away from arguments of 0 and below.
float crispnessOf(float score, float scale) {
  if (score >= 1.0f) return std::numeric_limits<float>::infinity();
  return -scale * std::log(1.0f - score);
}

// Only interior pixels have four neighbours, so the output is two smaller each way and its entry
// (x, y) belongs to plane pixel (x + 1, y + 1). The plane must be at least 3 × 3, which measure
// checks first. An even ramp gives 0; a lone 1 among zeros gives −4 at its place and 1 at its four
// neighbours.
std::vector<float> laplacian(const GreyPlane& plane) {
  const std::int64_t W = plane.width;
  const std::int64_t w = W - 2;
  const std::int64_t h = plane.height - 2;
  const float* g = plane.values.data();
  std::vector<float> out(static_cast<std::size_t>(w * h));
  for (std::int64_t y = 0; y < h; ++y) {
    const float* above = g + y * W;
    const float* centre = above + W;
    const float* below = centre + W;
    float* row = out.data() + y * w;
    for (std::int64_t x = 0; x < w; ++x) {
      row[x] = above[x + 1] + below[x + 1] + centre[x] + centre[x + 2] - 4.0f * centre[x + 1];
    }
  }
  return out;
}

}  // namespace

float SharpnessAnalyzer::Result::tile(std::int64_t column, std::int64_t row) const {
  const std::int64_t i = column + row * tileColumns;
  assert(i >= 0 && i < static_cast<std::int64_t>(tiles.size()));
  return tiles[static_cast<std::size_t>(i)];
}

float SharpnessAnalyzer::Result::meanTile() const {
  if (tiles.empty()) return 0;
  float sum = 0;
  for (float t : tiles) sum += t;
  return sum / static_cast<float>(tiles.size());
}

SharpnessAnalyzer::Result SharpnessAnalyzer::zeroResult() const {
  Result r;
  r.tileColumns = configuration.tileColumns;
  r.tileRows = configuration.tileRows;
  // A negative product, as from −1 × 8, would turn into a huge size in the cast; the max makes it
  // an empty list.
  r.tiles.assign(static_cast<std::size_t>(std::max<std::int64_t>(r.tileColumns * r.tileRows, 0)), 0.0f);
  return r;
}

SharpnessAnalyzer::Result SharpnessAnalyzer::analyze(const Image& image) const {
  const auto plane = greyPlane(image, configuration.analysisLongEdge);
  return plane ? measure(*plane) : zeroResult();
}

std::optional<GreyPlane> SharpnessAnalyzer::greyPlane(const Image& image, std::int64_t longEdge) {
  return greyPlane(image, fullRect(image), longEdge);
}

std::optional<GreyPlane> SharpnessAnalyzer::greyPlane(const Image& image, PixelRegion region,
                                                      std::int64_t longEdge) {
  const std::int64_t W = region.width;
  const std::int64_t H = region.height;
  if (W <= 0 || H <= 0 || longEdge <= 0) return std::nullopt;
  // One factor for both sides keeps the proportions: 300 × 200 at 512 gives about 1.707 and a
  // plane of 512 × 341.
  const double s = static_cast<double>(longEdge) / static_cast<double>(std::max(W, H));
  GreyPlane plane;
  // The lower bound of 1 matters for long strips: 2000 × 1 at 512 would round its height of 0.256
  // to 0.
  plane.width = std::max<std::int64_t>(static_cast<std::int64_t>(std::round(s * static_cast<double>(W))), 1);
  plane.height = std::max<std::int64_t>(static_cast<std::int64_t>(std::round(s * static_cast<double>(H))), 1);
  const std::vector<std::uint8_t> bytes = greyScaled(image, region, plane.width, plane.height);
  if (bytes.empty()) return std::nullopt;
  plane.values.resize(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) plane.values[i] = static_cast<float>(bytes[i]) / 255.0f;
  return plane;
}

// Counts magnitudes into bins and walks up until enough values are passed, which avoids sorting
// the whole Laplacian. The answer is the middle of a bin, so below the last bin it is off by at
// most half a bin.
float SharpnessAnalyzer::absQuantile(const std::vector<float>& values, double fraction) {
  if (values.empty()) return 0;
  std::vector<std::int64_t> bins(histogramBins, 0);
  for (float v : values) {
    // The comparison with the last bin comes before the integer cast, because casting an infinite
    // or huge float is undefined.
    const float scaled = std::fabs(v) * static_cast<float>(histogramBins);
    // NaN counts into bin 0; it cannot come from a plane of finite values.
    const std::int64_t bin = scaled >= static_cast<float>(histogramBins - 1)
                                 ? histogramBins - 1
                                 : (scaled > 0 ? static_cast<std::int64_t>(scaled) : 0);
    ++bins[static_cast<std::size_t>(bin)];
  }
  const double wanted = std::ceil(static_cast<double>(values.size()) * fraction);
  // The rank counts from 1: four values at fraction 0.5 give k = 2, the second smallest magnitude.
  // Fraction 0 is raised to the smallest one.
  const std::int64_t k = std::max<std::int64_t>(static_cast<std::int64_t>(wanted), 1);
  std::int64_t total = 0;
  for (int b = 0; b < histogramBins; ++b) {
    total += bins[static_cast<std::size_t>(b)];
    if (total >= k) return (static_cast<float>(b) + 0.5f) / static_cast<float>(histogramBins);
  }
  // Reached only for a fraction above 1, when k exceeds the number of values.
  return (static_cast<float>(histogramBins - 1) + 0.5f) / static_cast<float>(histogramBins);
}

SharpnessAnalyzer::Result SharpnessAnalyzer::measure(const GreyPlane& plane) const {
  const Configuration& c = configuration;
  const Grid grid = gridOf(c);
  const std::int64_t N = grid.columns * grid.rows;
  Result r;
  r.tileColumns = grid.columns;
  r.tileRows = grid.rows;
  r.tiles.assign(static_cast<std::size_t>(N), 0.0f);
  // The size test keeps the row pointers below inside the values. The tiles are already filled
  // with zeros, so an early return still carries a full grid.
  if (plane.width < 3 || plane.height < 3 ||
      static_cast<std::int64_t>(plane.values.size()) != plane.width * plane.height) {
    return r;
  }

  const std::vector<float> L = laplacian(plane);
  const std::int64_t w = plane.width - 2;
  const std::int64_t h = plane.height - 2;
  // Edges mostly fill the upper part of the distribution, so the lower quartile follows the grain.
  // An even plane yields half a bin, about 0.0004 after the division, and the default floor of
  // 0.0051 takes over.
  const float sigma = std::max(c.noiseFloorSigma, absQuantile(L, 0.25) / normalAbsQuartile);
  const float allowance = c.noiseMargin * sigma * sigma;

  for (std::int64_t tr = 0; tr < grid.rows; ++tr) {
    // Multiplying before dividing makes neighbouring tiles share their bounds, so they cover the
    // interior without gap or overlap even when it does not divide evenly.
    const std::int64_t y0 = h * tr / grid.rows;
    const std::int64_t y1 = h * (tr + 1) / grid.rows;
    for (std::int64_t tc = 0; tc < grid.columns; ++tc) {
      const std::int64_t x0 = w * tc / grid.columns;
      const std::int64_t x1 = w * (tc + 1) / grid.columns;
      const std::int64_t n = (x1 - x0) * (y1 - y0);
      // With more tiles than interior pixels some are empty. They stay 0, still count in the
      // ranking, and must not reach the divisions by n.
      if (n == 0) continue;
      float sumG = 0, sumG2 = 0, sumL = 0, sumL2 = 0;
      for (std::int64_t y = y0; y < y1; ++y) {
        // The shift by one row and one column lines each grey value up with the Laplacian entry
        // centred on it.
        const float* gRow = plane.values.data() + (y + 1) * plane.width + 1;
        const float* lRow = L.data() + y * w;
        for (std::int64_t x = x0; x < x1; ++x) {
          const float g = gRow[x];
          const float l = lRow[x];
          sumG += g;
          sumG2 += g * g;
          sumL += l;
          sumL2 += l * l;
        }
      }
      const float count = static_cast<float>(n);
      const float meanG = sumG / count;
      // Rounding can push the difference slightly below 0, and its root would then be NaN.
      const float contrast = std::sqrt(std::max(sumG2 / count - meanG * meanG, 0.0f));
      if (contrast < c.flatContrast) continue;
      const float meanL = sumL / count;
      const float v = std::max(std::max(sumL2 / count - meanL * meanL, 0.0f) - allowance, 0.0f);
      // Dividing by contrast rates how abrupt the edges are, not how strong. With the defaults, v
      // = 0.01 and contrast 0.16 give 0.1 / 0.2 = 0.5, and a tile value of 1 − exp(−0.5 / 0.45),
      // about 0.67.
      const float strength = std::sqrt(v) / (c.contrastSoftening + contrast);
      r.tiles[static_cast<std::size_t>(tr * grid.columns + tc)] =
          1.0f - std::exp(-strength / c.crispnessScale);
    }
  }

  // A copy is sorted because r.tiles has to stay in grid order for tile().
  std::vector<float> sorted = r.tiles;
  std::sort(sorted.begin(), sorted.end(), std::greater<float>());
  // The default 64 tiles give 6.4, rounded to 6. A fraction of 0 still uses the single best tile.
  const std::int64_t k = std::max<std::int64_t>(
      static_cast<std::int64_t>(std::round(c.topTileFraction * static_cast<double>(N))), 1);
  float sum = 0;
  for (std::int64_t i = 0; i < std::min(k, N); ++i) sum += sorted[static_cast<std::size_t>(i)];
  r.score = sum / static_cast<float>(k);
  r.crispness = crispnessOf(r.score, c.crispnessScale);
  r.noiseSigma = sigma;
  return r;
}

void to_json(Json& j, const SharpnessAnalyzer::Result& r) {
  Json tiles = Json::array();
  for (float t : r.tiles) tiles.push_back(jsonFloat(t));
  j = Json{{"score", jsonFloat(r.score)},
           {"crispness", jsonFloat(r.crispness)},
           {"noiseSigma", jsonFloat(r.noiseSigma)},
           {"tileColumns", r.tileColumns},
           {"tileRows", r.tileRows},
           {"tiles", std::move(tiles)}};
}

// Fields are written as they are read, so an exception halfway leaves r partly overwritten.
void from_json(const Json& j, SharpnessAnalyzer::Result& r) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "sharpness", "sharpness is not an object");
  r.score = static_cast<float>(requireDouble(j, "score"));
  r.crispness = static_cast<float>(requireDouble(j, "crispness"));
  r.noiseSigma = static_cast<float>(requireDouble(j, "noiseSigma"));
  r.tileColumns = requireInt(j, "tileColumns");
  r.tileRows = requireInt(j, "tileRows");
  const Json& tiles = requireMember(j, "tiles");
  if (!tiles.is_array()) throw JsonError(JsonError::Case::wrongType, "tiles", "tiles is not an array");
  r.tiles.clear();
  for (const Json& t : tiles) {
    if (!t.is_number()) throw JsonError(JsonError::Case::wrongType, "tiles", "a tile is not a number");
    r.tiles.push_back(t.get<float>());
  }
}

}  // namespace zelto
