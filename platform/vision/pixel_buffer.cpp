/*
 * Turns a mask from the segmenter into a pixel buffer, running the face detector first when people
 * are wanted.
 */
#include "platform/vision/pixel_buffer.h"

#include "platform/vision/face_landmark_detector.h"
#include "platform/vision/image_segmenter.h"

namespace zelto::SegmentationRequest {

std::optional<PixelBuffer> perform(SegmentationKind kind, const Image& image) {
  std::optional<std::vector<std::uint8_t>> mask;
  if (kind == SegmentationKind::subject) {
    mask = ImageSegmenter::subject(image);
  } else {
    std::vector<NormalizedRect> faces;
    // A VisionError from the detector passes through to the caller; nullopt is kept for "nobody
    // found".
    for (const FaceObservation& face : FaceLandmarkDetector::shared().detect(image)) faces.push_back(face.boundingBox);
    mask = ImageSegmenter::people(image, faces);
  }
  if (!mask) return std::nullopt;
  // One byte per pixel in packed rows makes bytesPerRow equal the width.
  return PixelBuffer{image.width(), image.height(), image.width(), fourCharCode("L008"), std::move(*mask)};
}

}  // namespace zelto::SegmentationRequest
