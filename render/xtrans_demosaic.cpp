// render/xtrans_demosaic.cpp: tap fitting, the tap buffer cache and kernel encoding.
#include "render/xtrans_demosaic.h"

#include <cmath>

#include "render/render_error.h"
#include "render/shader_library.h"
#include "render/texture_pool.h"

namespace zelto {

// Turns a mosaic's colour pattern into interpolation weights on the CPU and encodes the compute
// passes that apply them on the GPU. encode() fetches the pipelines and the pattern's tap buffer,
// packs the uniforms, then records its passes into the caller's command buffer without committing
// it. On a cache miss the taps come from tapTables(), which calls fitTaps() per cell and colour,
// and that solves a small linear system. Both caches sit behind lock_, which each accessor takes
// for itself, so encode() must not hold it when calling them.
XTUniforms xtransUniforms(const XTransView& v) {
  XTUniforms u;
  double blackSum = 0;
  for (float b : v.blackLevel) blackSum += b;
  // One mean black level sets the range for the whole mosaic: 36 levels of 100 and white 4100 give
  // 4000, so a multiplier of 1 becomes a scale of 0.00025.
  const float range = v.whiteLevel - static_cast<float>(blackSum / 36.0);
  for (int i = 0; i < 3; ++i) u.scale[i] = v.multipliers[i] / range;
  for (int i = 0; i < 3; ++i) {
    u.m0[i] = v.cameraToSRGB[i];
    u.m1[i] = v.cameraToSRGB[3 + i];
    u.m2[i] = v.cameraToSRGB[6 + i];
  }
  return u;
}

std::optional<std::array<double, 3>> XTransRuntimeBox::solve3x3(std::array<std::array<double, 3>, 3> A,
                                                                std::array<double, 3> b) {
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r)
      if (std::abs(A[r][col]) > std::abs(A[pivot][col])) pivot = r;
    // Rows (1,2,3), (2,4,6), (1,1,1) stop here at the last column, where elimination has left a
    // zero row.
    if (std::abs(A[pivot][col]) <= 1e-12) return std::nullopt;
    std::swap(A[col], A[pivot]);
    std::swap(b[col], b[pivot]);
    for (int r = col + 1; r < 3; ++r) {
      const double f = A[r][col] / A[col][col];
      for (int k = col; k < 3; ++k) A[r][k] -= f * A[col][k];
      b[r] -= f * b[col];
    }
  }
  std::array<double, 3> x{};
  // Back substitution from the last row; every diagonal divided by here has already passed the
  // pivot check.
  for (int r = 2; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < 3; ++k) s -= A[r][k] * x[k];
    x[r] = s / A[r][r];
  }
  return x;
}

std::array<float, 49> XTransRuntimeBox::fitTaps(const Pattern& pattern, int r, int c, int q, int R,
                                                bool includeCentre, double twoSigma2) {
  std::array<float, 49> taps{};
  struct Sample {
    int dx, dy;
    double w;
  };
  std::vector<Sample> visited;
  std::array<std::array<double, 3>, 3> A{};
  for (int dy = -R; dy <= R; ++dy)
    for (int dx = -R; dx <= R; ++dx) {
      if (!includeCentre && dx == 0 && dy == 0) continue;
      // Adding 6 keeps the wrapped index non-negative: r = 0 with dy = -3 gives row 3. This relies
      // on r and c being 0 to 5 and R at most 3, which is also all the 7x7 result can hold.
      if (pattern[((r + dy + 6) % 6) * 6 + (c + dx + 6) % 6] != q) continue;
      const double w = std::exp(-(dx * dx + dy * dy) / twoSigma2);
      const double phi[3] = {1.0, double(dx), double(dy)};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) A[i][j] += w * phi[i] * phi[j];
      visited.push_back({dx, dy, w});
    }
  if (visited.empty()) return taps;
  // A small ridge on the two slopes keeps the system solvable when the samples lie on one line or
  // there is just one. The constant term is left alone, since that equation makes the taps sum to
  // 1.
  A[1][1] += 0.001;
  A[2][2] += 0.001;
  // A is symmetric, so this yields the first row of its inverse: the weights that give the fitted
  // plane's value at the cell itself.
  auto x = solve3x3(A, {1, 0, 0});
  if (!x) return taps;
  // The centre is index 24 whatever R is, so a fit with R = 2 leaves the outer ring zero.
  for (const Sample& s : visited)
    taps[(s.dy + 3) * 7 + (s.dx + 3)] = static_cast<float>(s.w * ((*x)[0] + (*x)[1] * s.dx + (*x)[2] * s.dy));
  return taps;
}

std::vector<float> XTransRuntimeBox::tapTables(const Pattern& pattern) {
  std::vector<float> t(kTapCount, 0.0f);
  auto put = [&](std::size_t at, const std::array<float, 49>& taps) {
    std::copy(taps.begin(), taps.end(), t.begin() + static_cast<std::ptrdiff_t>(at));
  };
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) {
      const int ph = r * 6 + c, own = pattern[ph];
      // Cell 7 with colour 2 starts at (7 * 3 + 2) * 49 = 1127.
      for (int q = 0; q < 3; ++q) put(static_cast<std::size_t>((ph * 3 + q) * 49), fitTaps(pattern, r, c, q, 2, true, 2.88));
      put(kGreen + static_cast<std::size_t>(ph * 49), fitTaps(pattern, r, c, 1, 2, true, 2.88));
      // The centre is left out so the estimate comes from neighbours alone and can be compared
      // with the cell's own sample. Green cells keep the zeros from the initial fill.
      if (own != 1) put(kOwn + static_cast<std::size_t>(ph * 49), fitTaps(pattern, r, c, own, 3, false, 5.12));
      put(kDiff + static_cast<std::size_t>(ph * 2 * 49), fitTaps(pattern, r, c, 0, 3, true, 5.12));
      // Red takes the even slots and blue the odd ones; the last blue table ends exactly at
      // kTapCount.
      put(kDiff + static_cast<std::size_t>((ph * 2 + 1) * 49), fitTaps(pattern, r, c, 2, 3, true, 5.12));
    }
  return t;
}

XTransRuntimeBox::Pipelines XTransRuntimeBox::pipelines(Device& device, const ShaderLibrary& library) {
  std::lock_guard g(lock_);
  // Later calls ignore their device and library arguments, so a box belongs to the device it was
  // first used with.
  if (pipelines_) return *pipelines_;
  Pipelines p;
  p.fast = library.computePipeline(device, "xtrans_fast");
  p.green = library.computePipeline(device, "xtrans_green");
  p.chroma = library.computePipeline(device, "xtrans_chroma");
  // Stored only after all three lookups return, so a throw leaves the cache empty and the next
  // call tries again.
  pipelines_ = p;
  return p;
}

std::shared_ptr<Buffer> XTransRuntimeBox::tapBuffer(const Pattern& pattern, Device& device) {
  std::lock_guard g(lock_);
  if (auto it = tapBuffers_.find(pattern); it != tapBuffers_.end()) return it->second;
  // Computed with the lock held, so threads asking for the same new pattern do not fit it twice.
  const std::vector<float> taps = tapTables(pattern);
  auto buffer = device.makeBuffer(taps.data(), taps.size() * sizeof(float));
  if (!buffer) throw RenderError::textureCreation();
  tapBuffers_[pattern] = buffer;
  return buffer;
}

std::size_t XTransRuntimeBox::tapBufferCount() const {
  std::lock_guard g(lock_);
  return tapBuffers_.size();
}

std::vector<std::shared_ptr<Texture>> XTransRuntimeBox::encode(const XTransView& v, DemosaicQuality quality,
                                                               const std::shared_ptr<Texture>& mosaic,
                                                               const std::shared_ptr<Texture>& output,
                                                               CommandBuffer& cb, Device& device,
                                                               const ShaderLibrary& library, TexturePool& pool) {
  const Pipelines p = pipelines(device, library);
  auto taps = tapBuffer(v.pattern, device);
  const XTUniforms u = xtransUniforms(v);
  std::uint32_t pattern[36];
  // Widened from bytes to 32-bit elements before being bound as storage.
  for (int i = 0; i < 36; ++i) pattern[i] = v.pattern[i];
  const int w = mosaic->width(), h = mosaic->height();
  auto bind = [&](ComputeEncoder& enc, const std::shared_ptr<ComputePipeline>& pipe) {
    enc.setPipeline(pipe);
    enc.setBytes(&u, sizeof u, 0);
    enc.setBuffer(taps, 1);
    enc.setStorageBytes(pattern, sizeof pattern, 2);
    enc.setStorageBytes(v.blackLevel.data(), sizeof(float) * 36, 3);
  };
  if (quality == DemosaicQuality::fast) {
    ComputeEncoder enc = cb.makeComputeEncoder();
    bind(enc, p.fast);
    enc.setTexture(mosaic, 0);
    enc.setTexture(output, 1);
    enc.dispatchThreads(w, h);
    enc.endEncoding();
    return {};
  }
  auto plane = pool.acquire(w, h, PixelFormat::r16Float, usageShaderRead | usageShaderWrite,
                            StorageMode::privateStorage);
  // Checked before any pass is encoded, so a failure adds nothing to the command buffer.
  if (!plane) throw RenderError::textureCreation();
  ComputeEncoder green = cb.makeComputeEncoder();
  bind(green, p.green);
  green.setTexture(mosaic, 0);
  green.setTexture(plane, 1);
  green.dispatchThreads(w, h);
  green.endEncoding();
  // Encoded after the green pass because it reads the plane that pass writes.
  ComputeEncoder chroma = cb.makeComputeEncoder();
  bind(chroma, p.chroma);
  chroma.setTexture(mosaic, 0);
  chroma.setTexture(plane, 1);
  chroma.setTexture(output, 2);
  chroma.dispatchThreads(w, h);
  chroma.endEncoding();
  // Handed back rather than recycled here, as the GPU has yet to run the passes that use it.
  return {plane};
}

}  // namespace zelto
