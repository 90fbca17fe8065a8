// raw/testing/edge_frame.h: a photo that shows where a render reached past its edge.
//
// `edgeFramedDng` is a CFA DNG, dark inside a bright frame a few pixels
// wide. A renderer that samples outside the photo repeats the edge, so the
// bright frame spreads over every empty corner; a render that keeps to the
// photo shows the frame at most along its own border, where the crop
// touches the photo's edge. `brightShare` measures that: the share of the
// pixels of an 8-bit RGBA (or BGRA) picture, more than 5 pixels inside its
// border, whose every channel is bright.
//
// Example:
//   writeTestFile(dir / "framed.dng", edgeFramedDng(240, 160));
//   EXPECT_EQ(brightShare(bitmap.data(), bitmap.width(), bitmap.height()), 0);
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zelto {

std::string edgeFramedDng(std::uint32_t width, std::uint32_t height);
/// Pixels of 4 bytes, rows packed; a channel above 150 counts as bright.
/// The whole picture when it is too small for the margin.
double brightShare(std::span<const std::uint8_t> rgba, std::int64_t width, std::int64_t height);

}  // namespace zelto
