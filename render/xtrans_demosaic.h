// render/xtrans_demosaic.h: demosaicing 6x6 X-Trans mosaics on the GPU.
//
// The 2x2 Bayer kernels cannot serve a 6x6 pattern, so interpolation
// weights (taps) are computed on the CPU once per colour pattern by a
// weighted least-squares plane fit a + b dx + c dy through each colour's
// samples around each of the 36 cells, and kept in one GPU buffer per
// pattern for the life of the engine (12,348 floats: fast 36x3x49, green
// 36x49, own 36x49, diff 36x2x49). `fast` quality is one pass; `high`
// computes a full-resolution green plane first (green fit corrected by half
// the pixel's own-colour residual), then red and blue from colour
// differences to it. The output is the Bayer path's kind of texture:
// RGBA 16-bit normalised linear sRGB.
//
// Example:
//   XTransRuntimeBox box;
//   auto pooled = box.encode(view, DemosaicQuality::high, mosaicTex, out, cb, device, library, pool);
//   // return `pooled` to the pool once cb has completed
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/gpu/command_buffer.h"
#include "render/demosaic.h"

namespace zelto {

class ShaderLibrary;
class TexturePool;

/// What the X-Trans demosaic reads of a mosaic.
struct XTransView {
  std::array<std::uint8_t, 36> pattern{};  // row-major, 0 red, 1 green, 2 blue
  std::array<float, 36> blackLevel{};      // per cell, raw units
  float whiteLevel = 0;
  std::array<float, 3> multipliers{1, 1, 1};  // normalised camera white-balance multipliers
  std::array<float, 9> cameraToSRGB{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
};

// Mirrors `XTUniforms` in render/shaders/xtrans.glsl (std140, 96 bytes).
struct XTUniforms {
  float scale[4] = {};
  float m0[4] = {}, m1[4] = {}, m2[4] = {};
  float gain = 0.5f;
  float pad[7] = {};
};
static_assert(sizeof(XTUniforms) == 96);

XTUniforms xtransUniforms(const XTransView& v);

class XTransRuntimeBox {
 public:
  static constexpr std::size_t kTapCount = 12348;
  static constexpr std::size_t kGreen = 5292, kOwn = 7056, kDiff = 8820;
  using Pattern = std::array<std::uint8_t, 36>;

  struct Pipelines {
    std::shared_ptr<ComputePipeline> fast, green, chroma;
  };
  /// The three kernels, built once; nothing is kept after a failure. Throws RenderError.
  Pipelines pipelines(Device& device, const ShaderLibrary& library);
  /// The cached tap buffer of `pattern`, computed on first use. Throws
  /// RenderError::textureCreation when the buffer cannot be made.
  std::shared_ptr<Buffer> tapBuffer(const Pattern& pattern, Device& device);
  std::size_t tapBufferCount() const;

  /// Encodes the demosaic of `mosaic` (r16Uint) into `output` (rgba16Unorm).
  /// Returns the pooled textures to recycle once `cb` has completed: the
  /// green plane for `high`, nothing for `fast`. Throws RenderError.
  std::vector<std::shared_ptr<Texture>> encode(const XTransView& v, DemosaicQuality quality,
                                               const std::shared_ptr<Texture>& mosaic,
                                               const std::shared_ptr<Texture>& output, CommandBuffer& cb,
                                               Device& device, const ShaderLibrary& library, TexturePool& pool);

  /// The four tables of `pattern`, concatenated.
  static std::vector<float> tapTables(const Pattern& pattern);
  /// The 49 taps of colour `q` for cell (r, c) over window +-R, weights
  /// exp(-(dx^2 + dy^2) / twoSigma2); all zero without samples or solution.
  static std::array<float, 49> fitTaps(const Pattern& pattern, int r, int c, int q, int R, bool includeCentre,
                                       double twoSigma2);
  /// Solves A x = b by Gaussian elimination with partial pivoting; none when
  /// a pivot is 1e-12 or less in magnitude.
  static std::optional<std::array<double, 3>> solve3x3(std::array<std::array<double, 3>, 3> A,
                                                       std::array<double, 3> b);

 private:
  mutable std::mutex lock_;
  std::optional<Pipelines> pipelines_;
  std::map<Pattern, std::shared_ptr<Buffer>> tapBuffers_;
};

}  // namespace zelto
