// platform/vision/image_segmenter.h: the classical segmentation behind the
// subject and people requests.
//
// There is no learned segmentation model on this system, so both masks are
// estimates. The subject: OpenCV's static saliency marks what stands out,
// mostly by the spectral residual (what is unusual in the picture's
// spectrum: an object against a repetitive ground such as a forest or a
// wall), partly by the fine-grained centre-against-surround contrast. The
// salient part (above Otsu's split) must stand out from the rest. Its
// strongest half, with the salient parts it spans (holes filled: an even
// object is salient at its rim), seeds `cv::grabCut` as probable
// foreground and the quiet frame of the picture as background, and the
// colour models of grabCut grow the seed to the object's outline. Of that foreground only figures
// are kept: connected parts that reach both the left and the right side of
// the frame or three of its sides are grounds (a landscape's lower half,
// its horizon), parts whose colour hardly differs from the pixels around
// them are stretches of a smooth ground, and specks are dropped. No subject is reported when
// nothing stands out: a flat saliency map, a seed no more salient than the
// rest, or figures that cover almost nothing or most of the picture.
//
// People: each face (found by the caller with the face detector) is grown
// into a person: the face itself is sure foreground, the head around it and
// a torso below it (about three faces wide, down to the frame) probable
// foreground, everything else background; grabCut then follows the
// person's outline inside that region.
//
// Work is done on a copy at most `workingLongEdge` pixels on the long edge;
// the mask is scaled back to the image's size with soft edges. Masks are one
// byte per pixel, rows packed, 0 (not selected) to 255 (selected).
//
// Example:
//   std::optional<std::vector<std::uint8_t>> m = ImageSegmenter::subject(*image);
//   ImageSegmenter::people(*image, {faceBox})  // nullopt without faces
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/imageio/image.h"
#include "platform/vision/face_landmark_detector.h"

namespace zelto::ImageSegmenter {

inline constexpr std::int64_t workingLongEdge = 240;

/// The image's main subject; nullopt when nothing stands out as one.
std::optional<std::vector<std::uint8_t>> subject(const Image& image);
/// The people whose faces are given (fractions of the image, origin at the
/// bottom-left, as the face detector reports them); nullopt without faces.
std::optional<std::vector<std::uint8_t>> people(const Image& image, const std::vector<NormalizedRect>& faces);

}  // namespace zelto::ImageSegmenter
