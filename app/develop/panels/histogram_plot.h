// app/develop/panels/histogram_plot.h: the shapes and texts of the panel's histogram.
//
// Each channel is drawn as a closed outline from (0, h) through one point
// per count, heights proportional to the square root of the count against
// the square root of the peak of all three channels (at least 1), to (w, h).
// The clipping indicators carry a help text with the clipped percentage.
//
// Example:
//   histogramOutline({0, 4}, 4, 100, 50)   // (0,50) (0,50) (100,0) (100,50)
//   clippingHelp(0.0123f)                  // "1.2% clipped. Click to show clipping on the photo (J)"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelto {

struct PlotPoint {
  double x = 0, y = 0;
  bool operator==(const PlotPoint&) const = default;
};

/// The largest count of the three channels, at least 1.
std::uint32_t histogramPeak(const std::vector<std::uint32_t>& r, const std::vector<std::uint32_t>& g,
                            const std::vector<std::uint32_t>& b);
/// The closed outline of one channel in a w x h canvas.
std::vector<PlotPoint> histogramOutline(const std::vector<std::uint32_t>& counts, std::uint32_t peak, double w,
                                        double h);
/// Whether the indicator of a clipped fraction shows at full strength.
bool clippingNoticeable(float fraction);
std::string clippingHelp(float fraction);

}  // namespace zelto
