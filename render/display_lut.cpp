// render/display_lut.cpp: building tables with Little CMS, the process cache, uploads.
#include "render/display_lut.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "render/display_transform.h"

namespace zelto {

namespace {

constexpr std::size_t kCacheCapacity = 12;

std::vector<float> makeGrid() {
  std::vector<float> grid(kDisplayLUTEntries * 3);
  std::size_t i = 0;
  for (int b = 0; b < kDisplayLUTSize; ++b)
    for (int g = 0; g < kDisplayLUTSize; ++g)
      for (int r = 0; r < kDisplayLUTSize; ++r) {
        grid[i++] = static_cast<float>(r) / 32.0f;
        grid[i++] = static_cast<float>(g) / 32.0f;
        grid[i++] = static_cast<float>(b) / 32.0f;
      }
  return grid;
}

struct LUTDataCache {
  std::mutex lock;
  std::map<DisplayLUTKey, std::shared_ptr<const DisplayLUTData>> tables;
  std::deque<DisplayLUTKey> order;
};

LUTDataCache& dataCache() {
  static LUTDataCache c;
  return c;
}

std::vector<float> clamped(std::vector<float> v) {
  for (float& x : v) x = std::clamp(x, 0.0f, 1.0f);
  return v;
}

}  // namespace

float gamutMeasure(const float input[3], const float back[3]) {
  float d = 0;
  for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(back[i] - input[i]));
  const float c = std::max({input[0], input[1], input[2]}) / 0.1f;
  return c < 1 ? c * d : d;
}

namespace {

/// Whether the profile's device space (ICC header bytes 16 to 19) is RGB.
bool deviceIsRGB(const ColorSpace& space) {
  const auto& icc = space.iccData();
  return icc && icc->size() >= 20 && std::equal(icc->begin() + 16, icc->begin() + 20, "RGB ");
}

}  // namespace

std::shared_ptr<const DisplayLUTData> buildLUTData(const DisplayTransform& t, const DisplayLUTKey& key) {
  using Step = ColorTransform::Step;
  using I = RenderingIntent;
  const std::vector<float> grid = makeGrid();
  const auto source = ColorSpace::sRGB();
  const auto display = t.colorSpace ? t.colorSpace : source;
  std::vector<float> converted;
  std::vector<float> measure(kDisplayLUTEntries, 0.0f);
  if (t.softProof) {
    const auto& proof = t.softProof->profile;
    if (!proof || !proof->iccData() || !display->iccData()) return nullptr;
    const SoftProof& sp = *t.softProof;
    // Into the proof device, clipped to its gamut, then on to the display
    // (absolute colorimetric keeps the paper white and ink black).
    const Step toProof[] = {{source, sp.intent, sp.blackPointCompensation},
                            {proof, sp.intent, sp.blackPointCompensation}};
    const Step toDisplay[] = {{proof, sp.intent, sp.blackPointCompensation},
                              {display, key.paper ? I::absoluteColorimetric : I::relativeColorimetric,
                               t.blackPointCompensation}};
    // An RGB proof device is clipped to its gamut between the two steps; a
    // grey or CMYK device (most printer profiles) has no RGB values to hold
    // there, so the chain runs through it in one transform, whose device
    // tables clip by themselves.
    const bool rgbDevice = deviceIsRGB(*proof);
    auto through = [&](std::span<const Step> first, std::span<const Step> second) -> std::optional<std::vector<float>> {
      if (rgbDevice) {
        auto in = ColorTransform::create(first);
        auto out = ColorTransform::create(second);
        if (!in || !out) return std::nullopt;
        return out->convert(clamped(in->convert(grid)));
      }
      std::vector<Step> chain(first.begin(), first.end());
      chain.insert(chain.end(), second.begin(), second.end());
      auto xf = ColorTransform::create(chain);
      if (!xf) return std::nullopt;
      return xf->convert(grid);
    };
    auto shown = through(toProof, toDisplay);
    if (!shown) return nullptr;
    converted = std::move(*shown);
    if (key.gamut) {
      // Into the proof and back to sRGB (relative colorimetric), with the
      // proof's intent and its black point compensation alike both ways:
      // what the proof cannot hold differs. Compensating one way only would
      // move every colour by the two black points' difference, and flag
      // most of any picture.
      const Step check[] = {{source, sp.intent, false}, {proof, sp.intent, sp.blackPointCompensation}};
      const Step back[] = {{proof, sp.intent, false}, {source, I::relativeColorimetric, sp.blackPointCompensation}};
      if (auto round = through(check, back)) {
        for (std::size_t i = 0; i < kDisplayLUTEntries; ++i) measure[i] = gamutMeasure(&grid[3 * i], &(*round)[3 * i]);
      }
    }
  } else if (display->iccData()) {
    const Step steps[] = {{source, t.intent, t.blackPointCompensation}, {display, t.intent, t.blackPointCompensation}};
    auto xf = ColorTransform::create(steps);
    if (!xf) return nullptr;
    converted = xf->convert(grid);
  } else {
    // A display known by name only has no profile to convert into: it is
    // taken to show sRGB, so the table passes the encoded values through.
    converted = grid;
  }
  auto data = std::make_shared<DisplayLUTData>(kDisplayLUTEntries * 4);
  for (std::size_t i = 0; i < kDisplayLUTEntries; ++i) {
    for (int c = 0; c < 3; ++c) (*data)[4 * i + c] = converted[3 * i + c];
    (*data)[4 * i + 3] = measure[i];
  }
  return data;
}

std::shared_ptr<const DisplayLUTData> lutData(const DisplayTransform& t, const DisplayLUTKey& key) {
  LUTDataCache& cache = dataCache();
  {
    std::lock_guard g(cache.lock);
    if (auto it = cache.tables.find(key); it != cache.tables.end()) return it->second;
  }
  auto data = buildLUTData(t, key);
  if (!data) return nullptr;
  std::lock_guard g(cache.lock);
  if (auto it = cache.tables.find(key); it != cache.tables.end()) {
    it->second = data;  // another engine built it meanwhile
    return data;
  }
  if (cache.order.size() >= kCacheCapacity) {
    cache.tables.erase(cache.order.front());
    cache.order.pop_front();
  }
  cache.tables[key] = data;
  cache.order.push_back(key);
  return data;
}

std::shared_ptr<Texture> makeLUTTexture(const DisplayLUTData& data, Device& device) {
  if (data.size() != kDisplayLUTEntries * 4) return nullptr;
  auto tex = device.makeTexture({PixelFormat::rgba32Float, kDisplayLUTSize, kDisplayLUTSize * kDisplayLUTSize,
                                 usageShaderRead, StorageMode::shared});
  if (!tex) return nullptr;
  tex->replace(data.data(), kDisplayLUTSize * 16);
  return tex;
}

std::size_t DisplayLUTCache::byteCount() const {
  std::size_t n = 0;
  for (const auto& [k, t] : textures) n += t->allocatedSize();
  return n;
}

}  // namespace zelto
