/*
 * Keeps three tables behind one mutex: compiled pipelines, colour facts per source texture, and
 * resolved profile looks. Facts taken from a RAW mosaic are stored with registerSource and read
 * back with info, and the camera matrix among them feeds highlight recovery. That stage turns
 * matrix and strength into uniforms, takes its kernel from the pipeline table and records one
 * dispatch. Pipelines are built while the mutex is held, whereas looks are resolved with it
 * released.
 */
#include "render/optical_stages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "profiles/builtin_profiles.h"
#include "profiles/color_math.h"
#include "raw/raw_types.h"
#include "render/look_math.h"
#include "render/render_error.h"

namespace zelto {

namespace {
// Registration prunes freed textures only beyond this many entries, so it
// never scans on the common path.
constexpr std::size_t kPruneAbove = 32;

// Writes row r of a row-major matrix as four floats, the last being padding: r = 1 gives m[3],
// m[4], m[5], 0.
void row(float (&dst)[4], const Matrix3& m, int r) {
  dst[0] = m[r * 3], dst[1] = m[r * 3 + 1], dst[2] = m[r * 3 + 2], dst[3] = 0;
}
}  // namespace

SourceColorInfo SourceColorInfo::fromMosaic(const RawMosaic& m, bool isFloat) {
  SourceColorInfo s;
  if (m.cameraToSRGB.size() == 9) std::copy(m.cameraToSRGB.begin(), m.cameraToSRGB.end(), s.cameraToSRGB.begin());
  const std::vector<float> mult = m.normalizedCameraMultipliers();
  for (std::size_t i = 0; i < 3; ++i) {
    // The finite check has to come first, since std::max would pass a NaN through. A multiplier of
    // 2 gives a neutral of 0.5, a missing or non-finite one gives 1, and zero or less gives about
    // 1,000,000.
    const float v = i < mult.size() && std::isfinite(mult[i]) ? mult[i] : 1.0f;
    s.cameraNeutral[i] = 1 / std::max(v, 0.000001f);
  }
  s.isFloat = isFloat;
  s.baselineExposure = std::isfinite(m.baselineExposure) ? m.baselineExposure : 0.0f;
  return s;
}

std::shared_ptr<ComputePipeline> OpticalStages::pipeline(std::string_view name, Device& device,
                                                         std::string_view defines) {
  // The line break keeps name and defines apart, so "ab" with "c" and "a" with "bc" get different
  // keys.
  std::string key = std::string(name) + '\n' + std::string(defines);
  std::lock_guard lock(lock_);
  if (auto it = states_.find(key); it != states_.end()) return it->second;
  auto p = library_.computePipeline(device, name, defines);
  states_.emplace(std::move(key), p);
  return p;
}

void OpticalStages::registerSource(const std::shared_ptr<Texture>& texture, const SourceColorInfo& info) {
  if (!texture) return;
  std::lock_guard lock(lock_);
  // Entries of live textures stay, so the map can grow past the threshold.
  if (sources_.size() > kPruneAbove)
    std::erase_if(sources_, [](const auto& e) { return e.second.texture.expired(); });
  sources_[texture.get()] = Entry{texture, info};
}

std::optional<SourceColorInfo> OpticalStages::info(const std::shared_ptr<Texture>& texture) const {
  if (!texture) return std::nullopt;
  std::lock_guard lock(lock_);
  auto it = sources_.find(texture.get());
  if (it == sources_.end()) return std::nullopt;
  auto live = it->second.texture.lock();
  // The map is keyed by raw address, which a new texture may reuse. The old entry's weak pointer
  // then locks to null and differs from the caller's texture.
  if (live != texture) return std::nullopt;
  return it->second.info;
}

std::size_t OpticalStages::registeredCount() const {
  std::lock_guard lock(lock_);
  return sources_.size();
}

void OpticalStages::setStore(std::optional<ProfileStore> store) {
  std::lock_guard lock(lock_);
  store_ = std::move(store);
  // Needed even though keys hold the directory: a new store on the same directory would otherwise
  // be answered with old looks.
  lookCache_.clear();
}

void OpticalStages::clearLooks() {
  std::lock_guard lock(lock_);
  lookCache_.clear();
}

std::string OpticalStages::lookKey(const ProfileRef& ref, std::optional<std::array<float, 3>> neutral,
                                   const std::optional<ProfileStore>& store) {
  std::string key = ref.source && ref.source->kind == ProfileSource::Kind::user ? "user" : "builtin";
  key += '|';
  if (ref.source) key += ref.source->id;
  key += '|';
  if (neutral) {
    for (int i = 0; i < 3; ++i) {
      char buf[48];
      // Neutrals that agree to three decimals share a look, as 0.5001 and 0.5004 do. The longest
      // finite float takes 45 characters here with its terminator, so the buffer holds it.
      std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>((*neutral)[i]));
      if (i) key += ',';
      key += buf;
    }
  } else {
    key += '-';
  }
  key += '|';
  key += store ? store->directory().string() : std::string("-");
  return key;
}

std::optional<ProfileLook> OpticalStages::look(const ProfileRef& ref, std::optional<std::array<float, 3>> neutral) {
  if (!ref.source) return std::nullopt;
  std::string key;
  std::optional<ProfileStore> store;
  {
    std::lock_guard lock(lock_);
    // Store and key are taken under one lock, so the directory in the key is that of the store
    // read below.
    store = store_;
    key = lookKey(ref, neutral, store_);
    if (auto it = lookCache_.find(key); it != lookCache_.end()) return it->second;
  }
  // Resolved outside the lock: a slow profile read must not hold up other
  // frames' look-ups. Two frames resolving one new key both compute it.
  std::optional<ProfileLook> found;
  if (ref.source->kind == ProfileSource::Kind::user) {
    if (store) found = store->look(ref, neutral);
  } else {
    found = BuiltinProfiles::look(ref.source->id);
  }
  std::lock_guard lock(lock_);
  // When two frames resolved the same key, the later result replaces the earlier, and each returns
  // its own.
  lookCache_[key] = found;
  return found;
}

std::size_t OpticalStages::cachedLookCount() const {
  std::lock_guard lock(lock_);
  return lookCache_.size();
}

std::optional<HRUniforms> highlightRecoveryUniforms(std::span<const float> cameraToSRGB, float strength) {
  auto inv = ColorMath::invert3x3(cameraToSRGB);
  if (!inv) return std::nullopt;
  Matrix3 m;
  // Copies as many values as the span holds, so it relies on the inversion having refused other
  // sizes than nine.
  std::copy(cameraToSRGB.begin(), cameraToSRGB.end(), m.begin());
  HRUniforms u;
  row(u.mi0, *inv, 0), row(u.mi1, *inv, 1), row(u.mi2, *inv, 2);
  row(u.m0, m, 0), row(u.m1, m, 1), row(u.m2, m, 2);
  // The comparison is false for NaN, which so gives 0; 80 gives 0.8 and 250 gives 1.
  u.amount = strength > 0 ? std::min(strength, 100.0f) / 100 : 0.0f;
  return u;
}

bool encodeHighlightRecovery(CommandBuffer& cb, OpticalStages& optical, Device& device,
                             const std::shared_ptr<Texture>& in, const std::shared_ptr<Texture>& out,
                             std::span<const float> cameraToSRGB, float strength) {
  const auto u = highlightRecoveryUniforms(cameraToSRGB, strength);
  // Both ways to fail come before the dispatch. A strength of 0 is no failure: the kernel still
  // runs, with amount 0.
  if (!u) return false;
  std::shared_ptr<ComputePipeline> kernel;
  try {
    kernel = optical.pipeline("stage_highlight_recovery", device);
  } catch (const RenderError&) {
    return false;  // the frame is abandoned; the next one tries to build it again
  }
  dispatchKernel(cb, kernel, out->width(), out->height(), [&](ComputeEncoder& e) {
    e.setTexture(in, 0);
    e.setTexture(out, 1);
    e.setBytes(&*u, sizeof *u, 0);
  });
  return true;
}

}  // namespace zelto
