// platform/vision/face_detector_data.h: dlib's frontal face detector in
// dlib's own serialized form, decoded once by the build
// (face_detector_source_main.cpp) from the compressed copy dlib carries.
// Reading it takes a few milliseconds; decoding the compressed copy took
// a third of a CPU-second or more in every process that looked for faces.
//
// Example:
//   const std::span<const char> data = faceDetectorData();
//   std::istringstream in(std::string(data.begin(), data.end()));
//   dlib::frontal_face_detector detector;
//   dlib::deserialize(detector, in);
#pragma once

#include <span>

namespace zelto {

/// The serialized detector's bytes (no terminating NUL).
std::span<const char> faceDetectorData();

}  // namespace zelto
