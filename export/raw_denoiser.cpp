/*
 * Denoises a whole texture tile by tile, with a neural network when a model file is found and with
 * non-local means otherwise. `run` reads each tile with a mirrored border, mixes its channels into
 * the filter's colour space, filters it, lets `restore` bring back its brightness and slow
 * gradients, and adds it with blend weights to a float image that becomes half floats at the end.
 * One lock is held for a whole run, so runs on one object follow each other. A second one guards
 * the loaded model's identity, which can thus be asked during a run.
 */
#include "export/raw_denoiser.h"

#include "export/denoise_cache.h"
#include "export/nl_means_tile_denoiser.h"

#include <opencv2/dnn.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include "perf/perf.h"
#include "platform/dispatch/parallel_for.h"
#include "platform/fs/app_folders.h"
#include "recipe/half_float.h"

#ifndef ZELTO_INSTALL_PREFIX
#define ZELTO_INSTALL_PREFIX "/usr/local"
#endif

namespace zelto {
namespace {

constexpr int kPlane = kDenoiseTile * kDenoiseTile;
constexpr int kValues = 3 * kPlane;
constexpr int kBoxRadius = 64;

using SteadyClock = std::chrono::steady_clock;
double since(SteadyClock::time_point t) { return std::chrono::duration<double>(SteadyClock::now() - t).count(); }

/// Source index of each tile position starting at `origin` on a side of `length`.
std::array<int, kDenoiseTile> mirroredIndices(int origin, int length) {
  std::array<int, kDenoiseTile> out{};
  for (int j = 0; j < kDenoiseTile; ++j) {
    int x = origin + j;
    // The edge sample is repeated: -1 gives 0 and -2 gives 1, and on a side of 100 position 100
    // gives 99.
    if (x < 0) x = -x - 1;
    if (x >= length) x = 2 * length - 1 - x;
    // One reflection is not enough on a side much shorter than the tile: with length 100, position
    // 250 becomes -51 and is held at 0.
    out[static_cast<std::size_t>(j)] = std::clamp(x, 0, length - 1);
  }
  return out;
}

/// Runs body(first, last) over [0, count) in `chunks` parts on the worker pool.
void inChunks(int count, int chunks, const std::function<void(int, int)>& body) {
  parallelFor(static_cast<std::size_t>(chunks), [&](std::size_t c) {
    // Multiplying before dividing makes neighbouring parts meet without gap or overlap: 10 items
    // in 4 parts start at 0, 2, 5 and 7. With fewer items than parts, some parts are empty.
    const int first = count * static_cast<int>(c) / chunks, last = count * (static_cast<int>(c) + 1) / chunks;
    body(first, last);
  });
}

/// The window of position k: lo = max(k - 64, 0) to hi = min(k + 64, 511).
constexpr int windowLow(int k) { return k - kBoxRadius < 0 ? 0 : k - kBoxRadius; }
// Windows shrink at the edges and the mean divides by their real size: 65 values at position 0,
// 129 at position 200.
constexpr int windowHigh(int k) { return k + kBoxRadius > kDenoiseTile - 1 ? kDenoiseTile - 1 : k + kBoxRadius; }

/// Box mean of radius 64 along rows, then columns, of one 512 x 512 plane,
/// from running sums in double precision. `rows` holds the row pass.
void boxMean(const float* in, float* out, float* rows) {
  for (int y = 0; y < kDenoiseTile; ++y) {
    const float* line = in + y * kDenoiseTile;
    float* dst = rows + y * kDenoiseTile;
    double sum = 0;
    for (int k = 0; k <= kBoxRadius; ++k) sum += line[k];
    for (int k = 0; k < kDenoiseTile; ++k) {
      dst[k] = static_cast<float>(sum / (windowHigh(k) - windowLow(k) + 1));
      // Once k is stored, the sum moves to the window of k + 1: going from 64 to 65 it gains
      // line[129] and loses line[0].
      if (k + kBoxRadius + 1 < kDenoiseTile) sum += line[k + kBoxRadius + 1];
      if (k - kBoxRadius >= 0) sum -= line[k - kBoxRadius];
    }
  }
  // Columns: one running sum per column, moved a whole row at a time.
  std::array<double, kDenoiseTile> sums{};
  for (int y = 0; y <= kBoxRadius; ++y) {
    const float* r = rows + y * kDenoiseTile;
    for (int x = 0; x < kDenoiseTile; ++x) sums[static_cast<std::size_t>(x)] += r[x];
  }
  for (int k = 0; k < kDenoiseTile; ++k) {
    const double n = windowHigh(k) - windowLow(k) + 1;
    float* dst = out + k * kDenoiseTile;
    for (int x = 0; x < kDenoiseTile; ++x) dst[x] = static_cast<float>(sums[static_cast<std::size_t>(x)] / n);
    if (k + kBoxRadius + 1 < kDenoiseTile) {
      const float* add = rows + (k + kBoxRadius + 1) * kDenoiseTile;
      for (int x = 0; x < kDenoiseTile; ++x) sums[static_cast<std::size_t>(x)] += add[x];
    }
    if (k - kBoxRadius >= 0) {
      const float* sub = rows + (k - kBoxRadius) * kDenoiseTile;
      for (int x = 0; x < kDenoiseTile; ++x) sums[static_cast<std::size_t>(x)] -= sub[x];
    }
  }
}

/// Gain and low-frequency restoration of one tile's output, in place; the
/// six box means run in parallel.
void restore(const float* input, float* output, std::vector<float>& lowIn, std::vector<float>& lowOut,
             std::vector<float>& scratch) {
  double sumIn = 0, sumOut = 0;
  for (int i = 0; i < kValues; ++i) {
    sumIn += input[i];
    sumOut += output[i];
  }
  float g = static_cast<float>(sumIn / sumOut);
  // Without a usable ratio the gain is 1, which also discards the infinity or NaN that a zero sum
  // gave above.
  if (sumOut == 0 || !std::isfinite(sumIn) || !std::isfinite(sumOut)) g = 1;
  // The six jobs run at the same time, so each needs its own plane for the row pass.
  scratch.resize(static_cast<std::size_t>(6) * kPlane);
  parallelFor(6, [&](std::size_t job) {
    const int p = static_cast<int>(job % 3);
    float* rows = scratch.data() + job * kPlane;
    if (job < 3) {
      boxMean(input + p * kPlane, lowIn.data() + p * kPlane, rows);
    } else {
      boxMean(output + p * kPlane, lowOut.data() + p * kPlane, rows);
    }
  });
  // The output is overwritten from here on, so the means above have to be finished first.
  inChunks(kValues, 12, [&](int first, int last) {
    for (int i = first; i < last; ++i) {
      const float a = lowIn[static_cast<std::size_t>(i)], b = g * lowOut[static_cast<std::size_t>(i)];
      // The correction is a ratio where the mean allows one: with g = 1, a = 0.2 and b = 0.1, an
      // output of 0.12 becomes 0.24, and a ratio of 10 is held at 4. Near zero or below, a ratio
      // would be unstable, so the difference is added instead.
      if (b > 0.00001f) {
        output[i] = g * output[i] * std::clamp(a / b, 0.25f, 4.0f);
      } else {
        output[i] = g * output[i] + (a - b);
      }
    }
  });
}

}  // namespace

DenoiseError::DenoiseError(Case c, const std::string& detail)
    : Error(std::string(toString(c)) + (detail.empty() ? "" : ": " + detail)), kase(c) {}

const char* toString(DenoiseError::Case c) {
  switch (c) {
    case DenoiseError::Case::modelMissing: return "modelMissing";
    case DenoiseError::Case::unsupportedTexture: return "unsupportedTexture";
    case DenoiseError::Case::textureAllocation: return "textureAllocation";
    case DenoiseError::Case::prediction: return "prediction";
    case DenoiseError::Case::cancelled: return "cancelled";
  }
  return "unknown";
}

// Tiles advance by one step and share an overlap, so n tiles span n steps plus one overlap. The
// result is the smallest n that covers the length with a margin on both sides, and at least 1.
int denoiseTileCount(int length) {
  const double span = std::max(length + 2 * kDenoiseMargin - kDenoiseOverlap, 1);
  return std::max(1, static_cast<int>(std::ceil(span / kDenoiseStep)));
}

// Position step + k of one tile and position k of the next are the same pixel, and their weights,
// 1 - ramp and ramp, add up to 1. `run` relies on this: it sums the tiles and never divides by a
// total weight. Outer sides of the first and last tile keep weight 1, as no neighbour adds to
// them.
std::array<float, kDenoiseTile> denoiseBlendWeights(int index, int count) {
  std::array<float, kDenoiseTile> w;
  w.fill(1.0f);
  for (int k = 0; k < kDenoiseOverlap; ++k) {
    // The half keeps the ramp symmetric and clear of 0 and 1: an overlap of 4 would give 0.125,
    // 0.375, 0.625 and 0.875.
    const float ramp = (static_cast<float>(k) + 0.5f) / kDenoiseOverlap;
    if (index > 0) w[static_cast<std::size_t>(k)] = ramp;
    if (index < count - 1) w[static_cast<std::size_t>(kDenoiseStep + k)] = 1 - ramp;
  }
  return w;
}

struct RawDenoiser::Model {
  std::optional<cv::dnn::Net> net;  // none: the classical stand-in
  std::string identity = kStandInDenoiser;
};

RawDenoiser::RawDenoiser() : RawDenoiser(defaultModelPaths()) {}
RawDenoiser::RawDenoiser(std::vector<std::filesystem::path> modelPaths) : modelPaths_(std::move(modelPaths)) {}
RawDenoiser::~RawDenoiser() = default;

RawDenoiser& RawDenoiser::shared() {
  static RawDenoiser denoiser;
  return denoiser;
}

std::vector<std::filesystem::path> RawDenoiser::defaultModelPaths() {
  const std::string file = "RawNINDLinear.onnx";
  // The first existing file wins, so the one under the install prefix goes before the one in the
  // data folder.
  return {std::filesystem::path(ZELTO_INSTALL_PREFIX) / "share/zelto/models" / file,
          AppFolders::fromEnvironment().data / "models" / file};
}

// `run` holds this lock to its end, so a call made meanwhile waits. A run that throws leaves the
// earlier figures in place.
RawDenoiser::RunStats RawDenoiser::lastRunStats() const {
  std::lock_guard guard(lock_);
  return stats_;
}

std::optional<std::filesystem::path> RawDenoiser::installedModel() const {
  for (const auto& path : modelPaths_) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

bool RawDenoiser::isEstimate() const { return identity() == kStandInDenoiser; }

std::string RawDenoiser::identity() const {
  {
    // A loaded network answers for itself even if its file has changed since, because `run` goes
    // on using it. Otherwise the disk is asked.
    std::lock_guard guard(loadedLock_);
    if (loaded_) return *loaded_;
  }
  if (const auto path = installedModel()) return modelIdentity(*path);
  return kStandInDenoiser;
}

std::string RawDenoiser::modelIdentity(const std::filesystem::path& file) {
  return "model-" + DenoiseCache::fingerprint(file).value_or("unread");
}

// Changes `model_`, so `run` calls it with `lock_` held. The new model is built on the side, and
// an exception while reading the file leaves the old state as it was.
RawDenoiser::Model& RawDenoiser::loadModel() {
  if (model_ && model_->net) return *model_;
  auto m = std::make_unique<Model>();
  if (const auto path = installedModel()) {
    m->identity = modelIdentity(*path);  // before reading, so that a file replaced meanwhile is not taken for this one
    m->net = cv::dnn::readNetFromONNX(path->string());  // a load error is thrown; the next run tries again
    m->net->setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    m->net->setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  }
  // Without a model file the stand-in runs; a model installed later is
  // picked up by the next run.
  model_ = std::move(m);
  std::lock_guard guard(loadedLock_);
  loaded_ = model_->net ? std::optional(model_->identity) : std::nullopt;
  return *model_;
}

std::shared_ptr<Texture> RawDenoiser::run(Device& device, const std::shared_ptr<Texture>& texture,
                                          const std::function<bool()>& isCancelled,
                                          const std::function<void(double)>& progress, std::string* madeBy) {
  std::lock_guard guard(lock_);
  const auto started = SteadyClock::now();
  Model& model = loadModel();
  const Perf::Span span = Perf::begin("denoise.run");
  // A null texture counts as the invalid format, so the test below throws before its second half
  // would use the pointer.
  const PixelFormat format = texture ? texture->pixelFormat() : PixelFormat::invalid;
  if ((format != PixelFormat::rgba16Unorm && format != PixelFormat::rgba16Float) ||
      texture->storageMode() == StorageMode::privateStorage) {
    throw DenoiseError(DenoiseError::Case::unsupportedTexture,
                       std::string("needs a shared rgba16Unorm or rgba16Float texture, not ") + pixelFormatName(format));
  }
  const bool isFloat = format == PixelFormat::rgba16Float;
  const int W = texture->width(), H = texture->height();
  const int tilesX = denoiseTileCount(W), tilesY = denoiseTileCount(H);

  int sizes[] = {1, 3, kDenoiseTile, kDenoiseTile};
  cv::Mat input(4, sizes, CV_32F);
  std::vector<float> lowIn(kValues), lowOut(kValues), scratch, corrected(kValues);
  // Three floats, or 12 bytes, per pixel of the whole image: 24 megapixels take 288 MB.
  std::vector<float> accumulator(static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 3, 0.0f);
  RunStats stats;

  for (int ty = 0; ty < tilesY; ++ty) {
    for (int tx = 0; tx < tilesX; ++tx) {
      // Asked before each tile, so a cancel takes effect once the current tile is done.
      if (isCancelled && isCancelled()) throw DenoiseError(DenoiseError::Case::cancelled, {});
      const int x0 = kDenoiseStep * tx - kDenoiseMargin, y0 = kDenoiseStep * ty - kDenoiseMargin;
      const auto cols = mirroredIndices(x0, W), rows = mirroredIndices(y0, H);
      // Mirrored indices can run both ways, so the box to read comes from their extremes, and
      // lookups are relative to its corner.
      const auto [minX, maxX] = std::minmax_element(cols.begin(), cols.end());
      const auto [minY, maxY] = std::minmax_element(rows.begin(), rows.end());
      const int bw = *maxX - *minX + 1, bh = *maxY - *minY + 1;
      const auto readStart = SteadyClock::now();
      const std::vector<std::uint8_t> region = texture->readRegion(*minX, *minY, bw, bh);
      stats.readSeconds += since(readStart);
      const auto* px = reinterpret_cast<const std::uint16_t*>(region.data());

      float* planes = input.ptr<float>();
      inChunks(kDenoiseTile, 8, [&](int firstRow, int lastRow) {
      for (int i = firstRow; i < lastRow; ++i) {
        const std::uint16_t* row = px + static_cast<std::size_t>(rows[static_cast<std::size_t>(i)] - *minY) * bw * 4;
        for (int j = 0; j < kDenoiseTile; ++j) {
          const std::uint16_t* s = row + static_cast<std::size_t>(cols[static_cast<std::size_t>(j)] - *minX) * 4;
          float r, g, b;
          if (isFloat) {
            r = floatFromHalfBits(s[0]), g = floatFromHalfBits(s[1]), b = floatFromHalfBits(s[2]);
          } else {
            r = s[0] / 65535.0f, g = s[1] / 65535.0f, b = s[2] / 65535.0f;
          }
          const int at = i * kDenoiseTile + j;
          // The factors of each row add up to 1, so grey stays grey: 0.5 in all three channels
          // gives 0.5 in all three planes.
          planes[at] = 0.6274f * r + 0.3293f * g + 0.0433f * b;
          planes[kPlane + at] = 0.0691f * r + 0.9195f * g + 0.0114f * b;
          planes[2 * kPlane + at] = 0.0164f * r + 0.0880f * g + 0.8956f * b;
        }
      }
      });

      const auto modelStart = SteadyClock::now();
      if (model.net) {
        model.net->setInput(input, "input");
        cv::Mat output = model.net->forward("output");
        // The copy below takes exactly kValues floats from one block, so any other type, size or
        // layout has to stop here.
        if (output.type() != CV_32F || output.total() != static_cast<std::size_t>(kValues) || !output.isContinuous()) {
          throw DenoiseError(DenoiseError::Case::prediction,
                             "the model gave " + std::to_string(output.total()) + " values, not " +
                                 std::to_string(kValues));
        }
        std::memcpy(corrected.data(), output.ptr<float>(), sizeof(float) * kValues);
      } else {
        nlMeansDenoiseTile(planes, corrected.data());
      }
      stats.modelSeconds += since(modelStart);
      restore(planes, corrected.data(), lowIn, lowOut, scratch);

      const auto wx = denoiseBlendWeights(tx, tilesX), wy = denoiseBlendWeights(ty, tilesY);
      // Mirrored positions served as surroundings and are not added. With y0 = -20, tile row 20 is
      // the first to count and lands on image row 0.
      const int iFirst = std::max(0, -y0), iEnd = std::min(kDenoiseTile, H - y0);
      inChunks(iEnd - iFirst, 8, [&](int from, int to) {
      for (int i = iFirst + from; i < iFirst + to; ++i) {
        float* acc = accumulator.data() + (static_cast<std::size_t>(y0 + i) * W) * 3;
        for (int j = std::max(0, -x0); j < kDenoiseTile && x0 + j < W; ++j) {
          const float w = wy[static_cast<std::size_t>(i)] * wx[static_cast<std::size_t>(j)];
          const int at = i * kDenoiseTile + j;
          float* a = acc + static_cast<std::size_t>(x0 + j) * 3;
          a[0] += w * corrected[static_cast<std::size_t>(at)];
          a[1] += w * corrected[static_cast<std::size_t>(kPlane + at)];
          a[2] += w * corrected[static_cast<std::size_t>(2 * kPlane + at)];
        }
      }
      });
      ++stats.tiles;
      // Tiles count row by row: with 3 across and 2 down, the first of the second row reports 4/6.
      // The value 1 comes before the output texture is made.
      if (progress) progress(static_cast<double>(ty * tilesX + tx + 1) / (static_cast<double>(tilesX) * tilesY));
    }
  }

  auto out = device.makeTexture({PixelFormat::rgba16Float, W, H, usageShaderRead, StorageMode::shared});
  if (!out) throw DenoiseError(DenoiseError::Case::textureAllocation, std::to_string(W) + " x " + std::to_string(H));
  // The largest finite half float is 65504, so values held at 60000 cannot turn into infinity.
  const float ceiling = isFloat ? 60000.0f : 1.0f;
  std::vector<std::uint16_t> band(static_cast<std::size_t>(W) * kDenoiseBandRows * 4);
  for (int top = 0; top < H; top += kDenoiseBandRows) {
    const int count = std::min(kDenoiseBandRows, H - top);
    inChunks(count, 8, [&](int from, int to) {
    for (int y = from; y < to; ++y) {
      const float* a = accumulator.data() + static_cast<std::size_t>(top + y) * W * 3;
      std::uint16_t* dst = band.data() + static_cast<std::size_t>(y) * W * 4;
      for (int x = 0; x < W; ++x, a += 3, dst += 4) {
        const float rgb[3] = {1.6605f * a[0] - 0.5876f * a[1] - 0.0728f * a[2],
                              -0.1246f * a[0] + 1.1329f * a[1] - 0.0083f * a[2],
                              -0.0182f * a[0] - 0.1006f * a[1] + 1.1187f * a[2]};
        // The comparison is false for NaN as well as for negative values, so both become 0.
        for (int c = 0; c < 3; ++c) dst[c] = halfBitsFromFloat(rgb[c] > 0 ? std::min(rgb[c], ceiling) : 0.0f);
        dst[3] = 0x3C00;  // 1.0
      }
    }
    });
    out->replaceRegion(0, top, W, count, band.data(), static_cast<std::size_t>(W) * 8);
  }
  span.end();
  stats.seconds = since(started);
  stats_ = stats;
  // Names what really made this result; a model installed after an earlier call to `identity` may
  // have changed the answer.
  if (madeBy) *madeBy = model.identity;
  return out;
}

}  // namespace zelto
