// render/demosaic.h: sensor mosaics to the engine's source textures.
//
// A Bayer or X-Trans mosaic is validated, uploaded as one 16-bit channel
// into a pooled texture, demosaiced on the GPU into an RGBA 16-bit
// normalised texture of linear sRGB (Bayer: bilinear for `fast`, an
// edge-aware ratio-corrected directional interpolation for `high`, in seven
// passes over pooled float planes, band by band (edgeAwareBands); X-Trans:
// render/xtrans_demosaic.h) and
// turned upright by its EXIF orientation in
// the same command buffer. Samples are black-subtracted per CFA position, scaled by that
// position's white-balance multiplier over (white - mean black), clipped to
// 0..1, interpolated, multiplied by the camera-to-sRGB matrix and clipped
// again. Edges read mirrored samples, which keep the CFA parity.
//
// Asked for highlights, a Bayer mosaic is demosaiced by `demosaic_float`
// into RGBA half floats instead: samples are not clipped at white, a
// clipped sample (at 99.5% of its position's range) counts as exactly
// white, `fast` interpolates bilinearly and `high` runs the edge-aware
// passes over these values (values above white kept), with bilinear values
// where the pixel's own colour clips within two pixels,
// and alpha holds the camera channels clipped there (1 red, 2 green, 4
// blue) for highlight recovery (render/optical_stages.h).
//
// `MosaicView` is what the demosaic reads of a decoded mosaic; it points
// into the caller's arrays and copies nothing.
//
// Example:
//   MosaicView m{.width = 64, .height = 48, .pixels = px, .cfa = cfa, ...};
//   SourceResult r = engine->makeSource(m, DemosaicQuality::high);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/gpu/command_buffer.h"

namespace zelto {

class OpticalStages;
class ShaderLibrary;
class TexturePool;
class XTransRuntimeBox;

enum class DemosaicQuality { fast, high };

struct MosaicView {
  bool isBayer = true;  // a repeating 2x2 colour filter; false: the 6x6 X-Trans pattern of cfa6
  std::int64_t width = 0;   // pixels
  std::int64_t height = 0;  // pixels
  std::span<const std::uint16_t> pixels;  // width x height raw values, top row first
  std::span<const std::uint8_t> cfa;      // 4 colours of cells (0,0) (0,1) (1,0) (1,1): 0 R, 1 G, 2 B, 3 G2
  std::span<const float> blackLevel;      // 4, per cell in cfa order, raw units
  float whiteLevel = 0;                   // raw clipping value, above the mean black level
  std::span<const float> cfaMultipliers;  // Bayer: 4 white-balance multipliers per cell; X-Trans: R G B first
  std::span<const float> cameraToSRGB;    // 9, row-major, row = output channel
  std::int64_t orientation = 1;           // EXIF 1...8; other values leave the image as it is
  std::span<const std::uint8_t> cfa6;     // X-Trans: 36 colours, row-major, 0 R, 1 G, 2 B
  std::span<const float> blackLevel6;     // X-Trans: 36 black levels, row-major, raw units
};

/// Largest accepted side of a mosaic; a bigger one is not a camera image.
inline constexpr std::int64_t kMaxMosaicSide = 65536;

/// True when `m` can be demosaiced: 9 matrix entries, finite levels with
/// white above the mean black, width x height pixels, sides up to
/// kMaxMosaicSide, and either a Bayer pattern (sides at least 4, 4 pattern
/// values each 0 to 3, 4 black levels and multipliers) or an X-Trans one
/// (sides at least 12, 36 pattern values each 0 to 2, 36 black levels, 3
/// multipliers or more).
bool isValidMosaic(const MosaicView& m);

// Mirrors `DemosaicUniforms` in render/shaders/demosaic.glsl (std140).
struct DemosaicUniforms {
  float black[4] = {};           // raw units per CFA position
  float scale[4] = {};           // multiplier / (white - mean black) per position
  std::uint32_t cfa[4] = {};     // colour per position
  float m0[4] = {}, m1[4] = {}, m2[4] = {};  // matrix rows, w = 0
};
static_assert(sizeof(DemosaicUniforms) == 96);
static_assert(offsetof(DemosaicUniforms, cfa) == 32);
static_assert(offsetof(DemosaicUniforms, m2) == 80);

DemosaicUniforms demosaicUniforms(const MosaicView& m);

// Mirrors `DemosaicUniforms` of `demosaic_float` in render/shaders/demosaic.glsl (std140).
struct FDemoUniforms {
  float black[4] = {};
  float scale[4] = {};
  std::uint32_t cfa[4] = {};  // colour per position, the second green as 1
  float m0[4] = {}, m1[4] = {}, m2[4] = {};
  float thresh[4] = {1, 1, 1, 1};  // per colour: scale x (white - black) of its first position
  float clipRaw[4] = {};           // per position: max(1, 0.995 x (white - black))
  std::uint32_t pad[4] = {};
};
static_assert(sizeof(FDemoUniforms) == 144);
static_assert(offsetof(FDemoUniforms, thresh) == 96);

// Mirrors `DemosaicUniforms` of `demosaic_bilinear_reduce` in render/shaders/demosaic.glsl (std140).
struct ReduceDemoUniforms {
  DemosaicUniforms d;
  float ratio[4] = {1, 1, 0, 0};  // mosaic pixels per output pixel along x and y
};
static_assert(sizeof(ReduceDemoUniforms) == 112);

/// The uniforms of the highlight-preserving demosaic of a valid Bayer mosaic.
FDemoUniforms floatDemosaicUniforms(const MosaicView& m);

/// The demosaic kernels of one engine, built on first use, and its X-Trans runtime.
class DemosaicRuntimeBox {
 public:
  DemosaicRuntimeBox();
  ~DemosaicRuntimeBox();
  struct Pipelines {
    std::shared_ptr<ComputePipeline> fast, rgbToRGBA, orient;
  };
  /// The pipelines, compiled on the first call; after a failure
  /// nothing is kept and the next call compiles again. Throws RenderError.
  Pipelines pipelines(Device& device, const ShaderLibrary& library);
  /// The `fast` kernel of a standard Bayer pattern with red at CFA position
  /// `red` (0 to 3), compiled on its first use in the same way: one
  /// invocation per 2x2 cell, or with `averaged` one per pixel of a copy
  /// averaged down.
  std::shared_ptr<ComputePipeline> fastBayer(Device& device, const ShaderLibrary& library, bool averaged, int red);
  /// The passes of `high` (prepare, directions, windows, green, diagonal,
  /// finish, refine), with `highlights` those of the highlight-preserving
  /// source, compiled on their first use in the same way.
  using EdgeAwarePasses = std::array<std::shared_ptr<ComputePipeline>, 7>;
  EdgeAwarePasses edgeAwarePasses(Device& device, const ShaderLibrary& library, bool highlights);
  XTransRuntimeBox& xtrans() { return *xtrans_; }

 private:
  std::mutex lock_;
  std::optional<Pipelines> pipelines_;
  std::array<std::optional<EdgeAwarePasses>, 2> edgeAwarePasses_;  // [highlights]
  std::array<std::shared_ptr<ComputePipeline>, 8> fastBayer_;  // [averaged * 4 + red]
  std::unique_ptr<XTransRuntimeBox> xtrans_;
};

/// A source texture and the times it took, in seconds.
struct SourceResult {
  std::shared_ptr<Texture> texture;
  double preparation = 0;  // start until encoded, upload included
  double gpu = 0;          // GPU end - GPU start, >= 0
  double total = 0;        // start until the GPU finished
};

}  // namespace zelto

namespace zelto::demosaic_detail {

/// An encoded, not yet committed demosaic: its command buffer, the source
/// texture it makes and the pooled textures to return once it completes.
struct EncodedSource {
  std::shared_ptr<CommandBuffer> commandBuffer;
  std::shared_ptr<Texture> texture;
  std::vector<std::shared_ptr<Texture>> pooled;
};

/// One band of the edge-aware passes: its planes hold mosaic rows
/// [planeBegin, planeEnd), and pass i (prepare, directions, windows,
/// green, diagonal, finish, refine) covers rows passRows[i], half-open.
struct EdgeAwareBand {
  int planeBegin = 0;
  int planeEnd = 0;
  std::array<std::pair<int, int>, 7> passRows{};
  bool operator==(const EdgeAwareBand&) const = default;
};

/// Pixels of a band's output rows; the planes take 56 bytes a pixel, about
/// 120 MB with their margins for the CR2 of bench/render/render_bench.cpp.
/// Each band's pass is one dispatch that waits for its slowest thread, and
/// each band recomputes its margins: there, four bands demosaiced 10-15%
/// faster than eight with the planes pooled and as fast from cold, and
/// sixteen were the slowest on a loaded machine.
inline constexpr std::int64_t kBandPixels = 1 << 21;
/// Output rows of a band at least, however wide the mosaic.
inline constexpr int kMinBandRows = 32;

/// The bands of a width x height mosaic, top to bottom: each outputs
/// max(kMinBandRows, kBandPixels / width) rows (the last what is left),
/// and every pass covers as many rows around them as the passes after it
/// read, clipped to the mosaic.
std::vector<EdgeAwareBand> edgeAwareBands(int width, int height);

/// Compiles the kernels and fills `pool` with the textures that a Bayer
/// mosaic of width x height in `orientation` will take in encodeSource
/// with `q` and `highlights` (not averaged), so that its demosaic finds
/// them ready. Textures already free in the pool count. Throws
/// RenderError::shaderCompilation; false when a texture cannot be made.
bool prepareSource(Device& device, TexturePool& pool, DemosaicRuntimeBox& box, const ShaderLibrary& library,
                   OpticalStages& optical, int width, int height, std::int64_t orientation, DemosaicQuality q,
                   bool highlights);

/// Validates, uploads (span "mosaic-upload") and encodes the demosaic and
/// orientation passes of `m`. A `fast` standard Bayer mosaic without
/// `highlights` and with an `averagedTo` size (upright width and height)
/// below its own is demosaiced straight into a copy of that size, each
/// pixel the mean of the full-size pixels in its footprint; other mosaics
/// ignore `averagedTo`. With `highlights` a Bayer mosaic takes the
/// highlight-preserving path: half floats unclipped above white, clip
/// flags in alpha (kernels built through `optical`). Throws RenderError::badInput for an invalid
/// mosaic (taking nothing from the pool) and textureCreation when a texture
/// cannot be had; when anything fails after the upload the mosaic texture
/// goes back to the pool and the error propagates.
EncodedSource encodeSource(Device& device, CommandQueue& queue, TexturePool& pool, DemosaicRuntimeBox& box,
                           const ShaderLibrary& library, OpticalStages& optical, const MosaicView& m,
                           DemosaicQuality q, bool highlights,
                           std::pair<std::int64_t, std::int64_t> averagedTo = {0, 0});

}  // namespace zelto::demosaic_detail
