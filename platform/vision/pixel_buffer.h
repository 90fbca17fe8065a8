// platform/vision/pixel_buffer.h: a one-component mask buffer as segmentation
// requests return it, and the request that would fill it.
//
// `PixelBuffer` keeps its rows `bytesPerRow` apart (at least width × the
// component size); `pixelFormat` is a four-character code: "L008" one 8-bit
// component, "L00f" one 32-bit float, "L00h" one 16-bit half float, all
// little-endian.
//
// `SegmentationRequest::perform` answers with an "L008" buffer of the
// image's size, or nothing when the image holds no subject or no person.
// Debian ships no learned segmentation model, so the masks are the
// classical estimates of platform/vision/image_segmenter.h; people start
// from the faces of the face detector (platform/vision/face_landmark_detector.h),
// whose missing model file is thrown as its VisionError.
//
// Example:
//   PixelBuffer b{2, 1, 2, fourCharCode("L008"), {0, 255}};
//   SegmentationRequest::perform(SegmentationKind::people, *image)  // nullopt: nobody in it
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/imageio/image.h"

namespace zelto {

constexpr std::uint32_t fourCharCode(std::string_view code) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

struct PixelBuffer {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t bytesPerRow = 0;
  std::uint32_t pixelFormat = 0;
  std::vector<std::uint8_t> bytes;  // empty: no memory behind the buffer
};

enum class SegmentationKind { subject, people };

namespace SegmentationRequest {

/// The mask of `kind` in `image`; nullopt when there is none. Throws
/// VisionError when the face model for people cannot be read.
std::optional<PixelBuffer> perform(SegmentationKind kind, const Image& image);

}  // namespace SegmentationRequest
}  // namespace zelto
