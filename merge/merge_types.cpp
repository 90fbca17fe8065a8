#include "merge/merge_types.h"

#include <algorithm>
#include <cmath>

namespace zelto {
namespace {

std::string describe(MergeError::Case kase, const std::string& text, std::int64_t width, std::int64_t height) {
  switch (kase) {
    case MergeError::Case::unsupportedSource: return "Unsupported photo: " + text;
    case MergeError::Case::incompatibleFrames: return "These photos cannot be combined: " + text;
    case MergeError::Case::alignmentFailed: return "Could not align the photos: " + text;
    case MergeError::Case::outputTooLarge:
      return "The result would be " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels, which is too large";
    case MergeError::Case::writeFailed: return "Could not write the result: " + text;
    case MergeError::Case::cancelled: return "Cancelled";
    case MergeError::Case::needTwoFrames: return "Select at least two photos";
  }
  return text;
}

}  // namespace

MergeError::MergeError(Case kase, std::string text, std::int64_t width, std::int64_t height)
    : Error(describe(kase, text, width, height)), kase(kase), text(std::move(text)), width(width), height(height) {}

MergeError MergeError::outputTooLarge(std::int64_t width, std::int64_t height) {
  return {Case::outputTooLarge, {}, width, height};
}

void MergeControl::cancel() {
  std::lock_guard guard(lock_);
  cancelled_ = true;
}

bool MergeControl::isCancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

void MergeControl::checkpoint() const {
  if (isCancelled()) throw MergeError::cancelled();
}

void MergeControl::report(const std::string& stage, double fraction) {
  double delivered;
  {
    std::lock_guard guard(lock_);
    double capped = std::isnan(fraction) ? 1.0 : std::min(fraction, 1.0);
    if (last_ <= capped) last_ = capped;
    delivered = last_;
  }
  if (onProgress_) onProgress_(MergeProgress{delivered, stage});
}

double MergeControl::last() const {
  std::lock_guard guard(lock_);
  return last_;
}

}  // namespace zelto
