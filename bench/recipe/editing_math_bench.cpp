// bench/recipe/editing_math_bench.cpp: the editing math that runs between a
// click and its result. Goal: each under 1 ms on one core — auto tone on the
// histogram of a 1024-px proxy, look statistics of a 1024-px proxy, and
// upright estimation on a luminance rendering of 500 line segments.
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "recipe/auto_tone.h"
#include "recipe/look_match.h"
#include "recipe/upright_estimator.h"

namespace {

constexpr int proxyWidth = 1024;
constexpr int proxyHeight = 683;

// A BGRA proxy with smooth gradients and noise, so that every histogram bin
// and colour zone is populated.
std::vector<std::uint8_t> proxyPixels() {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(proxyWidth * proxyHeight * 4));
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int y = 0; y < proxyHeight; ++y) {
    for (int x = 0; x < proxyWidth; ++x) {
      auto* p = &px[static_cast<std::size_t>((y * proxyWidth + x) * 4)];
      const int base = (x * 255) / proxyWidth;
      p[0] = static_cast<std::uint8_t>(std::clamp(base / 2 + noise(rng) + 40, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp((y * 255) / proxyHeight + noise(rng), 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(base + noise(rng), 0, 255));
      p[3] = 255;
    }
  }
  return px;
}

std::vector<std::uint32_t> proxyHistogram() {
  const auto px = proxyPixels();
  std::vector<std::uint32_t> h(256, 0);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const double y = 0.2126 * px[i + 2] + 0.7152 * px[i + 1] + 0.0722 * px[i];
    ++h[static_cast<std::size_t>(std::min(255.0, std::round(y)))];
  }
  return h;
}

void BM_AutoToneSuggestion(benchmark::State& state) {
  const auto h = proxyHistogram();
  for (auto _ : state) benchmark::DoNotOptimize(zelto::AutoEdit::suggestion(h, 0.01, 0.002));
}
BENCHMARK(BM_AutoToneSuggestion);

void BM_LookStatsMeasure(benchmark::State& state) {
  const auto px = proxyPixels();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        zelto::LookStats::measure(px, proxyWidth, proxyHeight, 4, std::nullopt, true));
}
BENCHMARK(BM_LookStatsMeasure)->Unit(benchmark::kMicrosecond);

void BM_MatchLookSolve(benchmark::State& state) {
  const auto px = proxyPixels();
  const auto target = zelto::LookStats::measure(px, proxyWidth, proxyHeight, 4, std::nullopt, true);
  auto reference = target;
  std::rotate(reference.luma.begin(), reference.luma.begin() + 20, reference.luma.end());
  reference.meanLinear[0] *= 1.3f;
  const zelto::MatchLook::Options all{true, true, true, true, true};
  for (auto _ : state) benchmark::DoNotOptimize(zelto::MatchLook::solve(target, reference, all));
}
BENCHMARK(BM_MatchLookSolve);

// 500 segments of a built scene: mostly level and plumb with a few degrees of
// tilt and some keystone-like convergence, plus clutter at random angles.
std::vector<float> segmentScene(int width, int height) {
  std::vector<float> img(static_cast<std::size_t>(width * height), 0.2f);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  for (int s = 0; s < 500; ++s) {
    const double kind = u(rng);
    double angle = kind < 0.45 ? 2.0 : kind < 0.9 ? 92.0 + (u(rng) - 0.5) * 4 : u(rng) * 180;
    angle *= M_PI / 180;
    const double cx = u(rng) * width, cy = u(rng) * height;
    const double len = (0.05 + u(rng) * 0.3) * width;
    const float value = static_cast<float>(0.5 + u(rng) * 0.5);
    const int steps = static_cast<int>(len);
    for (int i = 0; i < steps; ++i) {
      const double t = (i / len - 0.5) * len;
      const int x = static_cast<int>(cx + t * std::cos(angle));
      const int y = static_cast<int>(cy + t * std::sin(angle));
      if (x >= 0 && x < width && y >= 0 && y < height)
        img[static_cast<std::size_t>(y * width + x)] = value;
    }
  }
  return img;
}

void BM_UprightEstimate(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = w * 3 / 4;
  const auto img = segmentScene(w, h);
  for (auto _ : state)
    benchmark::DoNotOptimize(zelto::UprightEstimator::estimate(img, w, h, zelto::UprightMode::full));
}
BENCHMARK(BM_UprightEstimate)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace

ZELTO_BENCHMARK_MAIN()
