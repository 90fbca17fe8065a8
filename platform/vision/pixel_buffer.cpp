#include "platform/vision/pixel_buffer.h"

namespace zelto::SegmentationRequest {

std::string_view unavailableReason(SegmentationKind kind) {
  return kind == SegmentationKind::subject
             ? "no subject segmentation model is installed on this system"
             : "no person segmentation model is installed on this system";
}

std::optional<PixelBuffer> perform(SegmentationKind, const Image&) { return std::nullopt; }

}  // namespace zelto::SegmentationRequest
