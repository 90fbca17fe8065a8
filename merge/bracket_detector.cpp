#include "merge/bracket_detector.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zelto {

double BracketGroup::evSpan() const {
  if (evOffsets.empty()) return 0;
  auto [lo, hi] = std::minmax_element(evOffsets.begin(), evOffsets.end());
  return *hi - *lo;
}

namespace BracketDetector {
namespace {

bool eligible(const BracketCandidate& c) { return c.captureDate.has_value() && c.shutter > 0; }

double seconds(TimePoint a, TimePoint b) { return std::chrono::duration<double>(b - a).count(); }

void close(const std::vector<BracketCandidate>& all, std::vector<std::int64_t>& run, std::vector<BracketGroup>& out) {
  if (run.size() >= 2 && run.size() <= 9) {
    std::vector<double> ev;
    for (std::int64_t i : run) ev.push_back(exposureValue(all[static_cast<std::size_t>(i)]));
    auto [lo, hi] = std::minmax_element(ev.begin(), ev.end());
    double span = *hi - *lo;
    if (span >= 0.5 && span <= 12) {
      std::vector<double> sorted = ev;
      std::sort(sorted.begin(), sorted.end());
      double median = sorted[(sorted.size() - 1) / 2];
      BracketGroup g;
      g.indices = run;
      for (double e : ev) g.evOffsets.push_back(e - median);
      out.push_back(std::move(g));
    }
  }
  run.clear();
}

}  // namespace

double exposureValue(const BracketCandidate& c) {
  double k = c.iso > 0 ? c.iso / 100 : 1;
  double a = c.aperture > 0 ? c.aperture * c.aperture : 1;
  return std::log2(c.shutter * k / a);
}

bool isCompatible(const BracketCandidate& p, const BracketCandidate& c) {
  if (p.make != c.make || p.model != c.model || p.width != c.width || p.height != c.height) return false;
  if (!(std::abs(p.focalLength - c.focalLength) < 0.5)) return false;
  if (p.aperture == 0 || c.aperture == 0) return true;
  return std::abs(std::log2(std::max(p.aperture, 0.1) / std::max(c.aperture, 0.1))) < 0.05;
}

std::vector<BracketGroup> detect(const std::vector<BracketCandidate>& all, double maxGap) {
  std::vector<std::int64_t> order;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (eligible(all[i])) order.push_back(static_cast<std::int64_t>(i));
  }
  std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
    return *all[static_cast<std::size_t>(a)].captureDate < *all[static_cast<std::size_t>(b)].captureDate;
  });
  std::vector<BracketGroup> out;
  std::vector<std::int64_t> run;
  for (std::int64_t pos : order) {
    const BracketCandidate& c = all[static_cast<std::size_t>(pos)];
    if (!run.empty()) {
      const BracketCandidate& p = all[static_cast<std::size_t>(run.back())];
      double gap = seconds(*p.captureDate, *c.captureDate) - p.shutter;
      double ev = exposureValue(c);
      bool distinct = std::none_of(run.begin(), run.end(), [&](std::int64_t m) {
        return std::abs(exposureValue(all[static_cast<std::size_t>(m)]) - ev) < 0.15;
      });
      if (!(gap <= maxGap && isCompatible(p, c) && run.size() < 9 && distinct)) close(all, run, out);
    }
    run.push_back(pos);
  }
  close(all, run, out);
  return out;
}

bool isSingleBracket(const std::vector<BracketCandidate>& candidates, double maxGap) {
  auto groups = detect(candidates, maxGap);
  return groups.size() == 1 && groups[0].indices.size() == candidates.size();
}

}  // namespace BracketDetector
}  // namespace zelto
