// catalog/stacks.h: stacks of photos and automatic stacking.
//
// A stack groups at least two photos under one cover; `stack.size` and
// `stack.coverImageID` are kept right on every change of membership (the
// photo-list queries collapse stacks by them). Members are ordered by
// capture time, then id, photos without a capture time first. Automatic
// stacking groups unstacked photos of one camera (make and model, compared
// in NFC; missing equals only missing) whose neighbouring capture times are
// at most a window apart, up to a largest size; the earliest photo covers.
//
// Example:
//   StackID s = store.createStack({a, b, c}, b);
//   AutoStackResult r = store.autoStack(3.0, 50);
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/catalog_types.h"

namespace zelto {

struct StackInfo {
  StackID id;
  ImageID cover;
  std::vector<ImageID> members;  // member order, the cover included
  bool operator==(const StackInfo&) const = default;
};

struct AutoStackResult {
  std::int64_t stacksCreated = 0;
  std::int64_t imagesStacked = 0;
  bool operator==(const AutoStackResult&) const = default;
};

}  // namespace zelto
