/*
 * Makes tightly packed grey or RGB copies of an image at a requested size. Both public functions
 * take the same path: check the sizes, view the pixels without copying, convert the colours,
 * resample, then pack the rows into a vector. Invalid requests give an empty vector, so callers
 * must check before indexing.
 */
#include "platform/vision/grey_image.h"

#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace zelto {
namespace {

// A header over the image's bytes; OpenCV only reads through it.
cv::Mat rgbaView(const Image& image, PixelRegion r) {
  // Passing bytesPerRow lets OpenCV step over any row padding. The view owns nothing, so the image
  // must outlive it.
  cv::Mat all(static_cast<int>(image.height()), static_cast<int>(image.width()), CV_8UC4,
              const_cast<std::uint8_t*>(image.row(0)), static_cast<std::size_t>(image.bytesPerRow()));
  return all(cv::Rect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                      static_cast<int>(r.height)));
}

// Must pass before rgbaView crops, since OpenCV raises an error for a rectangle that leaves the
// matrix.
bool inside(const Image& image, PixelRegion r) {
  return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= image.width() &&
         r.y + r.height <= image.height();
}

void resizeInto(const cv::Mat& source, cv::Mat& out, std::int64_t width, std::int64_t height) {
  // An unchanged size counts as shrinking. Growing along either axis selects cubic, so 100 by 100
  // to 200 by 50 is interpolated.
  const bool shrinking = width <= source.cols && height <= source.rows;
  cv::resize(source, out, cv::Size(static_cast<int>(width), static_cast<int>(height)), 0, 0,
             shrinking ? cv::INTER_AREA : cv::INTER_CUBIC);
}

std::vector<std::uint8_t> packed(const cv::Mat& m) {
  std::vector<std::uint8_t> bytes(m.total() * m.elemSize());
  const std::size_t rowBytes = static_cast<std::size_t>(m.cols) * m.elemSize();
  // Copied by row because a matrix may have gaps between rows, while the result has none.
  for (int y = 0; y < m.rows; ++y) std::memcpy(bytes.data() + y * rowBytes, m.ptr(y), rowBytes);
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> greyScaled(const Image& image, PixelRegion region, std::int64_t width,
                                     std::int64_t height) {
  if (width <= 0 || height <= 0 || !inside(image, region)) return {};
  cv::Mat grey;
  // Converting first leaves one channel to resample instead of four.
  cv::cvtColor(rgbaView(image, region), grey, cv::COLOR_RGBA2GRAY);
  cv::Mat out;
  resizeInto(grey, out, width, height);
  return packed(out);
}

std::vector<std::uint8_t> rgbScaled(const Image& image, std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || image.width() <= 0 || image.height() <= 0) return {};
  cv::Mat rgb;
  cv::cvtColor(rgbaView(image, fullRect(image)), rgb, cv::COLOR_RGBA2RGB);
  cv::Mat out;
  resizeInto(rgb, out, width, height);
  return packed(out);
}

}  // namespace zelto
