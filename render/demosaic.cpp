#include "render/demosaic.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "perf/perf.h"
#include "raw/raw_types.h"
#include "render/optical_stages.h"
#include "render/render_error.h"
#include "render/shader_library.h"
#include "render/texture_pool.h"
#include "render/xtrans_demosaic.h"

namespace zelto {
namespace {

constexpr const char* kInvalidMosaic = "not a valid Bayer or X-Trans mosaic";
constexpr const char* kEdgeAwarePasses[] = {"rcd_prepare", "rcd_directions", "rcd_windows", "rcd_green",
                                            "rcd_diagonal", "rcd_finish",    "rcd_refine"};

bool allFinite(std::span<const float> v) {
  for (float f : v) {
    if (!std::isfinite(f)) return false;
  }
  return true;
}

float meanBlack(const MosaicView& m) {
  const std::span<const float> b = m.isBayer ? m.blackLevel : m.blackLevel6;
  double sum = 0;
  for (float v : b) sum += v;
  return static_cast<float>(sum / static_cast<double>(b.size()));
}

XTransView xtransView(const MosaicView& m) {
  XTransView v;
  std::copy(m.cfa6.begin(), m.cfa6.end(), v.pattern.begin());
  std::copy(m.blackLevel6.begin(), m.blackLevel6.end(), v.blackLevel.begin());
  v.whiteLevel = m.whiteLevel;
  std::copy(m.cfaMultipliers.begin(), m.cfaMultipliers.begin() + 3, v.multipliers.begin());
  std::copy(m.cameraToSRGB.begin(), m.cameraToSRGB.end(), v.cameraToSRGB.begin());
  return v;
}

// The CFA position of red when `cfa` is a standard Bayer pattern (blue
// diagonally opposite, green at the other two positions); none otherwise.
std::optional<int> bayerRedPosition(std::span<const std::uint8_t> cfa) {
  for (int red = 0; red < 4; ++red) {
    bool standard = true;
    for (int q = 0; q < 4; ++q) {
      const int c = cfa[static_cast<std::size_t>(q)] == 3 ? 1 : cfa[static_cast<std::size_t>(q)];
      standard = standard && c == (q == red ? 0 : q == 3 - red ? 2 : 1);
    }
    if (standard) return red;
  }
  return std::nullopt;
}

constexpr PixelFormat kPlaneFormats[] = {PixelFormat::r32Float, PixelFormat::rgba32Float, PixelFormat::r32Float,
                                         PixelFormat::rgba32Float, PixelFormat::rgba32Float};
constexpr std::uint32_t kReadWrite = usageShaderRead | usageShaderWrite;

// Rows of the edge-aware planes of a w x h mosaic: those of its largest band.
int planeRows(const std::vector<demosaic_detail::EdgeAwareBand>& bands) {
  int rows = 0;
  for (const auto& b : bands) rows = std::max(rows, b.planeEnd - b.planeBegin);
  return rows;
}

// The format of the source texture: half floats on the highlight path.
PixelFormat sourceFormat(bool floatPath) { return floatPath ? PixelFormat::rgba16Float : PixelFormat::rgba16Unorm; }

// A texture that the caller keeps: one made ahead in the pool, else a new one.
std::shared_ptr<Texture> keptTexture(Device& device, TexturePool& pool, PixelFormat format, int w, int h) {
  if (auto t = pool.takeFree(w, h, format, kReadWrite, StorageMode::shared)) return t;
  return device.makeTexture({format, w, h, kReadWrite, StorageMode::shared});
}

// The seven passes of the edge-aware demosaic, band by band over five pooled
// float planes (bindings 1 to 4 and 6 in every pass, the output at 5) that hold
// one band and its margin; the planes to return to the pool once the work
// is done; the next band reuses them. Planes of the whole mosaic take 56
// bytes a pixel (460 MB for the CR2 of bench/render/render_bench.cpp), and
// allocating and clearing them was about a third of its first demosaic on
// llvmpipe.
template <typename Uniforms>
std::vector<std::shared_ptr<Texture>> encodeEdgeAware(CommandBuffer& cb, TexturePool& pool,
                                                      const DemosaicRuntimeBox::EdgeAwarePasses& passes,
                                                      const Uniforms& u, const std::shared_ptr<Texture>& mosaic,
                                                      const std::shared_ptr<Texture>& out) {
  const int w = mosaic->width(), h = mosaic->height();
  const std::vector<demosaic_detail::EdgeAwareBand> bands = demosaic_detail::edgeAwareBands(w, h);
  const int rows = planeRows(bands);
  std::vector<std::shared_ptr<Texture>> planes;
  for (PixelFormat f : kPlaneFormats) {
    planes.push_back(pool.acquire(w, rows, f, kReadWrite, StorageMode::privateStorage));
    if (!planes.back()) {
      planes.pop_back();
      for (auto& t : planes) pool.recycle(t);
      throw RenderError::textureCreation();
    }
  }
  for (const demosaic_detail::EdgeAwareBand& band : bands) {
    for (std::size_t i = 0; i < passes.size(); ++i) {
      const auto [begin, end] = band.passRows[i];
      const std::int32_t range[4] = {band.planeBegin, band.planeEnd, begin, end};  // `RcdBand` in demosaic.glsl
      ComputeEncoder enc = cb.makeComputeEncoder();
      enc.setPipeline(passes[i]);
      enc.setBytes(&u, sizeof u, 0);
      enc.setBytes(range, sizeof range, 1);
      enc.setTexture(mosaic, 0);
      for (std::size_t k = 0; k < 4; ++k) enc.setTexture(planes[k], static_cast<int>(k) + 1);
      enc.setTexture(out, 5);
      enc.setTexture(planes[4], 6);
      // From green on, one invocation per two pixels of a row.
      enc.dispatchThreads(i < 3 ? w : (w + 1) / 2, end - begin);
      enc.endEncoding();
    }
  }
  return planes;
}

}  // namespace

bool isValidMosaic(const MosaicView& m) {
  if (m.pixels.empty()) return false;
  const std::int64_t minSide = m.isBayer ? 4 : 12;
  if (m.width < minSide || m.height < minSide || m.width > kMaxMosaicSide || m.height > kMaxMosaicSide) return false;
  if (static_cast<std::int64_t>(m.pixels.size()) != m.width * m.height) return false;
  if (m.cameraToSRGB.size() != 9) return false;
  // The pattern values index the per-position (Bayer) or per-colour
  // (X-Trans) vectors of the kernels.
  if (m.isBayer) {
    if (m.cfa.size() != 4 || m.blackLevel.size() != 4 || m.cfaMultipliers.size() != 4) return false;
    for (std::uint8_t c : m.cfa) {
      if (c > 3) return false;
    }
  } else {
    if (m.cfa6.size() != 36 || m.blackLevel6.size() != 36 || m.cfaMultipliers.size() < 3) return false;
    for (std::uint8_t c : m.cfa6) {
      if (c > 2) return false;
    }
  }
  if (!allFinite(m.cameraToSRGB) || !allFinite(m.isBayer ? m.blackLevel : m.blackLevel6) ||
      !allFinite(m.cfaMultipliers) || !std::isfinite(m.whiteLevel)) {
    return false;
  }
  return m.whiteLevel > meanBlack(m);
}

DemosaicUniforms demosaicUniforms(const MosaicView& m) {
  DemosaicUniforms u;
  const float range = m.whiteLevel - meanBlack(m);
  for (int i = 0; i < 4; ++i) {
    u.black[i] = m.blackLevel[i];
    u.scale[i] = m.cfaMultipliers[i] / range;
    u.cfa[i] = m.cfa[i];
  }
  for (int c = 0; c < 3; ++c) {
    u.m0[c] = m.cameraToSRGB[c];
    u.m1[c] = m.cameraToSRGB[3 + c];
    u.m2[c] = m.cameraToSRGB[6 + c];
  }
  return u;
}

FDemoUniforms floatDemosaicUniforms(const MosaicView& m) {
  const DemosaicUniforms d = demosaicUniforms(m);
  FDemoUniforms u;
  std::copy(std::begin(d.black), std::end(d.black), u.black);
  std::copy(std::begin(d.scale), std::end(d.scale), u.scale);
  std::copy(std::begin(d.m0), std::end(d.m0), u.m0);
  std::copy(std::begin(d.m1), std::end(d.m1), u.m1);
  std::copy(std::begin(d.m2), std::end(d.m2), u.m2);
  bool seen[3] = {};
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t c = d.cfa[i] == 3 ? 1 : d.cfa[i];
    u.cfa[i] = c;
    const float headroom = m.whiteLevel - m.blackLevel[i];
    if (!seen[c]) u.thresh[c] = d.scale[i] * headroom;  // a sample exactly at white
    seen[c] = true;
    // Never below one raw unit, even where black reaches white.
    u.clipRaw[i] = std::max(1.0f, 0.995f * headroom);
  }
  return u;
}

DemosaicRuntimeBox::DemosaicRuntimeBox() : xtrans_(std::make_unique<XTransRuntimeBox>()) {}
DemosaicRuntimeBox::~DemosaicRuntimeBox() = default;

DemosaicRuntimeBox::Pipelines DemosaicRuntimeBox::pipelines(Device& device, const ShaderLibrary& library) {
  std::lock_guard lock(lock_);
  if (pipelines_) return *pipelines_;
  Pipelines p;
  p.fast = library.computePipeline(device, "demosaic_bilinear");
  p.rgbToRGBA = library.computePipeline(device, "rgb16_to_rgba16");
  p.orient = library.computePipeline(device, "orient_image");
  pipelines_ = p;
  return p;
}

std::shared_ptr<ComputePipeline> DemosaicRuntimeBox::fastBayer(Device& device, const ShaderLibrary& library,
                                                               bool averaged, int red) {
  std::lock_guard lock(lock_);
  auto& pipeline = fastBayer_.at(static_cast<std::size_t>((averaged ? 4 : 0) + red));
  if (!pipeline) {
    pipeline = library.computePipeline(device, averaged ? "demosaic_bilinear_reduce" : "demosaic_bilinear",
                                       "#define BAYER_RED " + std::to_string(red) + "\n");
  }
  return pipeline;
}

DemosaicRuntimeBox::EdgeAwarePasses DemosaicRuntimeBox::edgeAwarePasses(Device& device, const ShaderLibrary& library,
                                                                       bool highlights) {
  std::lock_guard lock(lock_);
  auto& kept = edgeAwarePasses_[highlights ? 1 : 0];
  if (kept) return *kept;
  EdgeAwarePasses passes;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    passes[i] = library.computePipeline(device, kEdgeAwarePasses[i], highlights ? "#define RCD_FLOAT 1\n" : "");
  }
  kept = passes;
  return passes;
}

namespace demosaic_detail {

std::vector<EdgeAwareBand> edgeAwareBands(int width, int height) {
  // How far each pass reads beyond the rows it writes, in the order of the
  // passes, summed from the last pass back: the last reads the one before
  // one row away, that one reads the diagonal pass three rows away, the
  // diagonal pass reads green two rows away, green reads the row sums four
  // rows away (the directions two), the row sums read their own row and
  // the directions read the mosaic four rows away.
  constexpr int kReach[7] = {14, 10, 10, 6, 4, 1, 0};
  const int rows = std::max(kMinBandRows, static_cast<int>(kBandPixels / std::max(width, 1)));
  std::vector<EdgeAwareBand> bands;
  for (int begin = 0; begin < height; begin += rows) {
    const int end = std::min(height, begin + rows);
    EdgeAwareBand b;
    b.planeBegin = std::max(0, begin - kReach[0]);
    b.planeEnd = std::min(height, end + kReach[0]);
    for (std::size_t i = 0; i < b.passRows.size(); ++i) {
      b.passRows[i] = {std::max(0, begin - kReach[i]), std::min(height, end + kReach[i])};
    }
    bands.push_back(b);
  }
  return bands;
}

EncodedSource encodeSource(Device& device, CommandQueue& queue, TexturePool& pool, DemosaicRuntimeBox& box,
                           const ShaderLibrary& library, OpticalStages& optical, const MosaicView& m,
                           DemosaicQuality q, bool highlights, std::pair<std::int64_t, std::int64_t> averagedTo) {
  if (!isValidMosaic(m)) throw RenderError::badInput(kInvalidMosaic);
  const DemosaicRuntimeBox::Pipelines p = box.pipelines(device, library);
  const bool floatPath = highlights && m.isBayer;
  std::shared_ptr<ComputePipeline> floatDemosaic, orient = p.orient;
  if (floatPath) {
    if (q != DemosaicQuality::high) floatDemosaic = optical.pipeline("demosaic_float", device);
    orient = optical.pipeline("orient_image_float", device);
  }
  const PixelFormat format = sourceFormat(floatPath);
  const int w = static_cast<int>(m.width), h = static_cast<int>(m.height);
  std::shared_ptr<Texture> mosaic = pool.acquire(w, h, PixelFormat::r16Uint, usageShaderRead, StorageMode::shared);
  if (!mosaic) throw RenderError::textureCreation();
  try {
    Perf::measure("mosaic-upload", [&] { mosaic->replace(m.pixels.data(), static_cast<std::size_t>(w) * 2); });
  } catch (const std::exception&) {
    pool.recycle(mosaic);
    throw RenderError::textureCreation();
  }
  const bool turned = ImageOrientation::swapsDimensions(m.orientation);
  // The averaged copy's size before it is turned upright.
  const std::int64_t aw = turned ? averagedTo.second : averagedTo.first;
  const std::int64_t ah = turned ? averagedTo.first : averagedTo.second;
  const std::optional<int> red = m.isBayer ? bayerRedPosition(m.cfa) : std::nullopt;
  const bool averaged = !floatPath && q == DemosaicQuality::fast && red && aw >= 1 && ah >= 1 && aw <= w &&
                        ah <= h && (aw < w || ah < h);
  const int ow = averaged ? static_cast<int>(aw) : w, oh = averaged ? static_cast<int>(ah) : h;
  // The demosaiced image before it is turned upright goes back to the pool.
  std::shared_ptr<Texture> out, upright;
  if (m.orientation >= 2 && m.orientation <= 8) {
    out = pool.acquire(ow, oh, format, kReadWrite, StorageMode::shared);
    if (out) upright = keptTexture(device, pool, format, turned ? oh : ow, turned ? ow : oh);
  } else {
    out = keptTexture(device, pool, format, ow, oh);
  }
  if (!out || (m.orientation >= 2 && m.orientation <= 8 && !upright)) {
    pool.recycle(mosaic);
    if (m.orientation >= 2 && m.orientation <= 8) pool.recycle(out);  // pooled; nothing when null
    throw RenderError::textureCreation();
  }

  EncodedSource r;
  r.commandBuffer = queue.makeCommandBuffer();
  if (floatPath && q == DemosaicQuality::high) {
    try {
      r.pooled = encodeEdgeAware(*r.commandBuffer, pool, box.edgeAwarePasses(device, library, true),
                                 floatDemosaicUniforms(m), mosaic, out);
    } catch (...) {
      pool.recycle(mosaic);
      throw;
    }
  } else if (floatPath) {
    const FDemoUniforms u = floatDemosaicUniforms(m);
    ComputeEncoder enc = r.commandBuffer->makeComputeEncoder();
    enc.setPipeline(floatDemosaic);
    enc.setTexture(mosaic, 0);
    enc.setTexture(out, 1);
    enc.setBytes(&u, sizeof u, 0);
    enc.dispatchThreads(w, h);
    enc.endEncoding();
  } else if (m.isBayer && q == DemosaicQuality::high) {
    try {
      r.pooled = encodeEdgeAware(*r.commandBuffer, pool, box.edgeAwarePasses(device, library, false),
                                 demosaicUniforms(m), mosaic, out);
    } catch (...) {
      pool.recycle(mosaic);
      throw;
    }
  } else if (m.isBayer) {
    // A standard pattern runs one invocation per 2x2 cell, or per pixel of the averaged copy.
    std::shared_ptr<ComputePipeline> fast = p.fast;
    try {
      if (red) fast = box.fastBayer(device, library, averaged, *red);
    } catch (...) {
      pool.recycle(mosaic);
      throw;
    }
    ReduceDemoUniforms u{demosaicUniforms(m)};
    u.ratio[0] = static_cast<float>(w) / static_cast<float>(ow);
    u.ratio[1] = static_cast<float>(h) / static_cast<float>(oh);
    ComputeEncoder enc = r.commandBuffer->makeComputeEncoder();
    enc.setPipeline(fast);
    enc.setTexture(mosaic, 0);
    enc.setTexture(out, 1);
    enc.setBytes(&u, averaged ? sizeof u : sizeof u.d, 0);
    if (averaged) {
      enc.dispatchThreads(ow, oh);
    } else if (red) {
      enc.dispatchThreads((w + 1) / 2, (h + 1) / 2);
    } else {
      enc.dispatchThreads(w, h);
    }
    enc.endEncoding();
  } else {
    try {
      r.pooled = box.xtrans().encode(xtransView(m), q, mosaic, out, *r.commandBuffer, device, library, pool);
    } catch (...) {
      pool.recycle(mosaic);
      throw;
    }
  }
  if (upright) {
    const std::int32_t orientation = static_cast<std::int32_t>(m.orientation);
    ComputeEncoder o = r.commandBuffer->makeComputeEncoder();
    o.setPipeline(orient);
    o.setTexture(out, 0);
    o.setTexture(upright, 1);
    o.setBytes(&orientation, sizeof orientation, 0);
    o.dispatchThreads(upright->width(), upright->height());
    o.endEncoding();
  }
  r.texture = upright ? upright : out;
  if (upright) r.pooled.push_back(out);
  r.pooled.insert(r.pooled.begin(), std::move(mosaic));
  return r;
}

bool prepareSource(Device& device, TexturePool& pool, DemosaicRuntimeBox& box, const ShaderLibrary& library,
                   OpticalStages& optical, int width, int height, std::int64_t orientation, DemosaicQuality q,
                   bool highlights) {
  (void)box.pipelines(device, library);
  if (q == DemosaicQuality::high) {
    (void)box.edgeAwarePasses(device, library, highlights);
  } else if (highlights) {
    (void)optical.pipeline("demosaic_float", device);
  }
  if (highlights) (void)optical.pipeline("orient_image_float", device);
  bool made = pool.reserve(width, height, PixelFormat::r16Uint, usageShaderRead, StorageMode::shared);
  if (q == DemosaicQuality::high) {
    const int rows = planeRows(edgeAwareBands(width, height));
    for (std::size_t i = 0; i < std::size(kPlaneFormats); ++i) {
      const auto same = static_cast<std::size_t>(
          std::count(std::begin(kPlaneFormats), std::begin(kPlaneFormats) + i + 1, kPlaneFormats[i]));
      made = made && pool.reserve(width, rows, kPlaneFormats[i], kReadWrite, StorageMode::privateStorage, same);
    }
  }
  const PixelFormat format = sourceFormat(highlights);
  const bool turned = ImageOrientation::swapsDimensions(orientation);
  // The demosaiced image, and its upright copy when it is turned or flipped.
  const bool copied = orientation >= 2 && orientation <= 8;
  made = made && pool.reserve(width, height, format, kReadWrite, StorageMode::shared, copied && !turned ? 2 : 1);
  if (turned) made = made && pool.reserve(height, width, format, kReadWrite, StorageMode::shared);
  return made;
}

}  // namespace demosaic_detail
}  // namespace zelto
