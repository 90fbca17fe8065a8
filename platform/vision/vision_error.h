// platform/vision/vision_error.h: why a vision request gave no result.
//
// `modelUnavailable`: the model file a request needs is missing or cannot be
// read (what() names the file and says why); nothing was analysed, and the
// same request fails the same way until the file is put right.
// `requestFailed`: the request ran and could not finish on this image.
#pragma once

#include <string>

#include "platform/core/error.h"

namespace zelto {

class VisionError : public Error {
 public:
  enum class Case { modelUnavailable, requestFailed };
  VisionError(Case c, const std::string& description) : Error(description), kase(c) {}
  Case kase;
};

}  // namespace zelto
