// render/render_test_support.h: small fixtures shared by the render tests.
#pragma once

#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/render_engine.h"
#include "tests/support/temp_dir.h"

namespace zelto::render_test {

/// A w x h source of seeded random 16-bit RGB.
inline std::shared_ptr<Texture> randomSource(RenderEngine& e, int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, 65535);
  std::vector<std::uint16_t> s(static_cast<std::size_t>(w) * h * 3);
  for (auto& v : s) v = static_cast<std::uint16_t>(d(rng));
  return e.makeTexture(w, h, s);
}

inline std::shared_ptr<Texture> target(RenderEngine& e, int w, int h, PixelFormat f = PixelFormat::rgba32Float) {
  return e.device().makeTexture({f, w, h, usageShaderRead | usageRenderTarget, StorageMode::privateStorage});
}

/// A w x h RGBA32F texture the shaders read, holding `rgba` (four floats a
/// pixel, rows from the top).
inline std::shared_ptr<Texture> floatTexture(RenderEngine& e, int w, int h, const std::vector<float>& rgba) {
  auto t = e.device().makeTexture({PixelFormat::rgba32Float, w, h, usageShaderRead});
  t->replace(rgba.data(), static_cast<std::size_t>(w) * 16);
  return t;
}

/// The request that draws `recipe` over the whole of `source` into `out`,
/// at `out`'s size, with no view, overlay or completion.
inline RenderRequest frameRequest(std::shared_ptr<Texture> source, const EditRecipe& recipe, std::shared_ptr<Texture> out) {
  RenderRequest r;
  r.source = std::move(source);
  r.recipe = recipe;
  r.width = out->width();
  r.height = out->height();
  r.pass = {std::move(out)};
  return r;
}

/// Renders and waits for the frame's completion; false when it failed.
inline bool renderAndWait(RenderEngine& e, RenderRequest r) {
  auto done = std::make_shared<std::promise<void>>();
  r.completion = [done](double) { done->set_value(); };
  if (!e.render(r)) return false;
  done->get_future().get();
  return true;
}

/// A meminfo file of the test's own for the memory pressure monitor to poll
/// in place of the system's: 1000 kB in all, as much free as was set last.
struct FakeMemInfo {
  TempDir dir;
  std::filesystem::path path = dir.path() / "meminfo";

  /// Rewrites the file whole through a rename, so a poll never reads half of it.
  void setAvailable(int availableKiB) const {
    const auto tmp = dir.path() / "meminfo.tmp";
    writeTestFile(tmp, "MemTotal: 1000 kB\nMemAvailable: " + std::to_string(availableKiB) + " kB\n");
    std::filesystem::rename(tmp, path);
  }
};

inline float srgbEncode(float c) {
  c = std::fmin(std::fmax(c, 0.0f), 1.0f);
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}

}  // namespace zelto::render_test
