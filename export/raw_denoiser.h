// export/raw_denoiser.h: AI denoise of a photo's demosaiced source image.
//
// The model is an ONNX file, "RawNINDLinear.onnx", run by OpenCV's dnn
// module (OpenCV backend, CPU target). It must take "input", float32
// [1, 3, 512, 512] of linear Rec.2020 RGB in plane order, and give
// "output", 786,432 float32 values in the same order. The file is searched
// in <install prefix>/share/zelto/models/, then in the data folder's
// models/ ($XDG_DATA_HOME/Zelto/models). No model ships with Zelto: until
// one is installed each tile goes through the classical stand-in of
// export/nl_means_tile_denoiser.h instead (`isEstimate`), through the same
// tiling, restoration and blending.
//
// A run takes an rgba16Unorm or rgba16Float texture (linear Rec.709), cuts
// it into 512-pixel tiles 448 apart starting 16 pixels before the image
// (the border mirrored, the edge pixel repeated), runs the model on each in
// Rec.2020 (the work within a tile spread over the worker pool), restores each tile's gain and large-scale (129-pixel box mean)
// brightness and colour from its input, blends neighbours with linear
// 64-pixel ramps that sum to 1, and uploads a new rgba16Float texture of
// the same size in bands of 128 rows: values at least 0 and at most 1 for
// a unorm input, 60,000 for a float one, alpha 1. The mutex is held for
// the whole of a run, so runs of one denoiser never overlap and every
// failure releases it; a failed or cancelled run returns no texture.
//
// Example:
//   auto out = RawDenoiser::shared().run(engine.device(), source, [] { return false; }, nullptr);
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/gpu/device.h"

namespace zelto {

class DenoiseError : public Error {
 public:
  enum class Case { modelMissing, unsupportedTexture, textureAllocation, prediction, cancelled };
  DenoiseError(Case c, const std::string& detail);
  Case kase;
};

/// The name of a case as written in code ("modelMissing").
const char* toString(DenoiseError::Case c);

inline constexpr int kDenoiseTile = 512;
inline constexpr int kDenoiseOverlap = 64;
inline constexpr int kDenoiseMargin = 16;
inline constexpr int kDenoiseStep = kDenoiseTile - kDenoiseOverlap;
inline constexpr int kDenoiseBandRows = 128;

/// Tiles along a side of `length` pixels: max(1, ceil(max(length + 32 - 64, 1) / 448)).
int denoiseTileCount(int length);
/// The 512 blend weights of tile `index` of `count` along one axis.
std::array<float, kDenoiseTile> denoiseBlendWeights(int index, int count);

class RawDenoiser {
 public:
  struct RunStats {
    int tiles = 0;
    double seconds = 0;       // the whole run
    double modelSeconds = 0;  // inside the model
    double readSeconds = 0;   // reading tiles back from the texture
  };

  /// A denoiser looking for its model at the default places.
  RawDenoiser();
  /// A denoiser looking at `modelPaths` in order (tests give their own).
  explicit RawDenoiser(std::vector<std::filesystem::path> modelPaths);
  ~RawDenoiser();

  /// The process's denoiser, made on first use.
  static RawDenoiser& shared();
  /// <install prefix>/share/zelto/models/RawNINDLinear.onnx, then the data folder's.
  static std::vector<std::filesystem::path> defaultModelPaths();

  /// Denoises `texture` (of `device`) into a new texture of `device`, on the calling thread. `isCancelled` is asked before
  /// every tile, `progress` (may be empty) told the fraction after each; `madeBy` (may be null) is set to the
  /// identity of what made the result. Throws DenoiseError, or what OpenCV throws for a model that fails.
  std::shared_ptr<Texture> run(Device& device, const std::shared_ptr<Texture>& texture, const std::function<bool()>& isCancelled,
                               const std::function<void(double)>& progress, std::string* madeBy = nullptr);
  /// True while runs use the classical stand-in: no model file is installed
  /// (or none was loaded yet and none is there now).
  bool isEstimate() const;
  /// What the next run denoises with, as the denoise cache records it:
  /// kStandInDenoiser, or "model-" and the fingerprint (path, size and
  /// modification time) of the model file loaded, else of the one installed.
  /// Neither this nor isEstimate waits for a run.
  std::string identity() const;
  /// The figures of the last successful run.
  RunStats lastRunStats() const;

 private:
  struct Model;
  Model& loadModel();
  std::optional<std::filesystem::path> installedModel() const;
  static std::string modelIdentity(const std::filesystem::path& file);

  std::vector<std::filesystem::path> modelPaths_;
  mutable std::mutex lock_;  // held for a whole run
  std::unique_ptr<Model> model_;
  RunStats stats_;
  mutable std::mutex loadedLock_;
  std::optional<std::string> loaded_;  // the identity of the model loaded, none while the stand-in runs
};

}  // namespace zelto
