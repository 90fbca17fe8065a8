// recipe/value_hash.h: memberwise hashing of recipe records.
//
// Records feed their members in declaration order into a `Hasher`; equal
// records hash alike because floats are fed by value (0 and -0 alike) and
// lists as their count followed by their elements. These hashes are for
// in-memory containers only and are never stored: stored hashes are the
// FNV-1a fingerprints over the JSON bytes (recipe/recipe_stage.h).
//
// Example:
//   Hasher h; recipe.hashInto(h); h.value();
//   std::unordered_set<EditRecipe, RecordHash> seen;
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/core/fnv1a.h"

namespace zelto {

class Hasher {
 public:
  void add(std::uint64_t v) {
    state_ ^= v + 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2);
  }
  void add(std::int64_t v) { add(static_cast<std::uint64_t>(v)); }
  void add(bool v) { add(static_cast<std::uint64_t>(v ? 1 : 0)); }
  void add(float v) {
    if (v == 0) v = 0;  // -0 hashes like 0, as they compare equal
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    add(static_cast<std::uint64_t>(bits));
  }
  void add(std::string_view s) {
    add(static_cast<std::uint64_t>(s.size()));
    add(fnv1a64(s));
  }
  void add(const char* s) { add(std::string_view(s)); }
  std::uint64_t value() const { return state_; }

 private:
  std::uint64_t state_ = kFnv1a64OffsetBasis;
};

/// Hash functor for any record with `hashInto(Hasher&)`.
struct RecordHash {
  template <class T>
  std::size_t operator()(const T& value) const {
    Hasher h;
    value.hashInto(h);
    return static_cast<std::size_t>(h.value());
  }
};

}  // namespace zelto
