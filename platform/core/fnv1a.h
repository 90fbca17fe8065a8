// platform/core/fnv1a.h: 64-bit FNV-1a, the hash of every stored fingerprint.
//
// Render-cache stage keys and recipe hashes are FNV-1a over the bytes of a
// JSON text; the catalog and the preview caches keep them, so the hash is
// fixed by its parameters (offset basis 0xcbf29ce484222325, prime
// 0x100000001b3) and never by the platform. Hashes chain: passing an
// earlier hash as `seed` continues it over more bytes, which is how stage
// keys fold in the keys before them.
//
// Example:
//   fnv1a64("abc") == 0xe71fa2190541574b
//   fnv1a64("c", fnv1a64("ab")) == fnv1a64("abc")
#pragma once

#include <cstdint>
#include <string_view>

namespace zelto {

inline constexpr std::uint64_t kFnv1a64OffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ULL;

/// FNV-1a over `bytes`, starting from `seed` (the offset basis by default).
/// Bytes are taken as unsigned, so "\xff" hashes the same on every compiler.
constexpr std::uint64_t fnv1a64(std::string_view bytes,
                                std::uint64_t seed = kFnv1a64OffsetBasis) noexcept {
  std::uint64_t hash = seed;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnv1a64Prime;
  }
  return hash;
}

}  // namespace zelto
