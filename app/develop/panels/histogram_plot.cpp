/*
 * Turns channel counts into canvas points and a clipped fraction into a help text, keeping no
 * state. Passing one peak to all three outlines keeps the channels on one vertical scale.
 */
#include "app/develop/panels/histogram_plot.h"

#include <algorithm>
#include <cmath>

#include "app/develop/logic/slider_entry.h"

namespace zelto {

std::uint32_t histogramPeak(const std::vector<std::uint32_t>& r, const std::vector<std::uint32_t>& g,
                            const std::vector<std::uint32_t>& b) {
  std::uint32_t peak = 1;
  for (const auto* channel : {&r, &g, &b}) {
    for (std::uint32_t c : *channel) peak = std::max(peak, c);
  }
  return peak;
}

std::vector<PlotPoint> histogramOutline(const std::vector<std::uint32_t>& counts, std::uint32_t peak, double w,
                                        double h) {
  // Canvas y grows downwards, so h is the baseline; an empty count list leaves just the baseline's
  // two ends.
  std::vector<PlotPoint> out{{0, h}};
  const std::size_t n = counts.size();
  if (n > 0) {
    // A single count would otherwise divide by zero.
    const double d = n <= 2 ? 1.0 : static_cast<double>(n - 1);
    const float s = std::sqrt(static_cast<float>(std::max<std::uint32_t>(peak, 1)));
    for (std::size_t i = 0; i < n; ++i) {
      // A count of 25 against a peak of 100 gives 0.5, half the height.
      const float level = std::sqrt(static_cast<float>(counts[i])) / s;
      out.push_back({static_cast<double>(i) * w / d, (1.0 - static_cast<double>(level)) * h});
    }
  }
  out.push_back({w, h});
  return out;
}

bool clippingNoticeable(float fraction) { return fraction > 0.001f; }

std::string clippingHelp(float fraction) {
  const std::string action = "Click to show clipping on the photo (J)";
  if (!clippingNoticeable(fraction)) return action;
  return formatSliderValue("%.1f%% clipped. ", static_cast<double>(fraction) * 100) + action;
}

}  // namespace zelto
