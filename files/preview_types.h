// files/preview_types.h: the values through which views ask for, key,
// validate and receive previews.
//
// A `PreviewRequest` names a photo's rendition and tier; its `key` (photo,
// recipe hash, tier) is what the caches and the provider's in-flight table
// use, so priority and file path never split one preview into two. A
// `SourceStamp` (modification time in nanoseconds and size) identifies one
// version of the source file: a cached preview is valid only while the
// file's current stamp equals the one stored with it. All types are plain
// values, safe to pass between threads.
//
// Example:
//   PreviewRequest r{ImageID{42}, "/photos/a.cr2", PreviewTier::grid,
//                    PreviewPriority::visible, 0};
//   r.key() == PreviewKey{ImageID{42}, 0, PreviewTier::grid}
//   longEdge(PreviewTier::grid) == 1024
//   auto stamp = SourceStamp::read("/photos/a.cr2");  // nullopt when unreadable
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>

#include "photo/image_id.h"
#include "platform/imageio/image.h"

namespace zelto {

enum class PreviewTier : int { thumb = 0, grid = 1, fit = 2 };
enum class PreviewPriority : int { background = 0, nearby = 1, selectedNeighbour = 2, visible = 3 };

inline constexpr std::array<PreviewTier, 3> allPreviewTiers = {
    PreviewTier::thumb, PreviewTier::grid, PreviewTier::fit};
inline constexpr std::array<PreviewPriority, 4> allPreviewPriorities = {
    PreviewPriority::background, PreviewPriority::nearby, PreviewPriority::selectedNeighbour,
    PreviewPriority::visible};

/// Long edge in pixels of a tier's previews: 256, 1024, 2560.
std::int64_t longEdge(PreviewTier tier);
/// The tier's letter in disk-cache file names: "t", "g", "f".
char codeLetter(PreviewTier tier);
constexpr int rawValue(PreviewTier t) { return static_cast<int>(t); }
constexpr int rawValue(PreviewPriority p) { return static_cast<int>(p); }
std::optional<PreviewTier> previewTier(std::int64_t rawValue);
std::optional<PreviewPriority> previewPriority(std::int64_t rawValue);
// Enumerations compare by raw value with the built-in operators.

struct PreviewKey {
  ImageID imageID;
  std::uint64_t recipeHash = 0;
  PreviewTier tier = PreviewTier::thumb;
  bool operator==(const PreviewKey&) const = default;
};

struct PreviewRequest {
  ImageID imageID;
  std::filesystem::path fileURL;  // the RAW file: preview source and stamp
  PreviewTier tier = PreviewTier::thumb;
  PreviewPriority priority = PreviewPriority::visible;
  std::uint64_t recipeHash = 0;  // 0: the unedited rendition
  // The original cannot be read now (its volume is offline or does not
  // answer): the request is answered from what the caches hold in any
  // version, and nothing looks at the file or its volume.
  bool fromCachesOnly = false;

  PreviewKey key() const { return {imageID, recipeHash, tier}; }
};

struct SourceStamp {
  std::int64_t mtimeNanos = 0;
  std::int64_t size = 0;
  bool operator==(const SourceStamp&) const = default;

  /// The file's current stamp, its status read following symbolic links
  /// on the RAW file opener's threads; nullopt when the file cannot be
  /// examined (missing, offline, no permission, an empty path) or its
  /// volume does not answer within 2 s (at once when it is known not to).
  static std::optional<SourceStamp> read(const std::filesystem::path& file);
};

struct PreviewImage {
  enum class Origin { memory, disk, generated };
  ImageRef image;
  bool isUndersized = false;
  Origin origin = Origin::generated;
};

/// `ready` with a preview, or `unavailable`: this version of the file has
/// no usable embedded preview.
struct PreviewResult {
  struct Unavailable {
    bool operator==(const Unavailable&) const = default;
  };
  std::variant<PreviewImage, Unavailable> value;

  static PreviewResult ready(PreviewImage image) { return {std::move(image)}; }
  static PreviewResult unavailable() { return {Unavailable{}}; }
  bool isReady() const { return std::holds_alternative<PreviewImage>(value); }
  const PreviewImage& image() const { return std::get<PreviewImage>(value); }
  bool isUndersized() const { return isReady() && image().isUndersized; }
};

struct PreviewCacheStats {
  std::int64_t memoryHits = 0;
  std::int64_t memoryMisses = 0;
  std::int64_t diskHits = 0;
  std::int64_t diskMisses = 0;
  bool operator==(const PreviewCacheStats&) const = default;
};

}  // namespace zelto

template <>
struct std::hash<zelto::PreviewKey> {
  std::size_t operator()(const zelto::PreviewKey& k) const noexcept {
    std::size_t h = std::hash<std::int64_t>{}(k.imageID.rawValue);
    h ^= std::hash<std::uint64_t>{}(k.recipeHash) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::size_t>{}(static_cast<std::size_t>(k.tier)) + 0x9e3779b97f4a7c15ULL +
         (h << 6) + (h >> 2);
    return h;
  }
};

template <>
struct std::hash<zelto::SourceStamp> {
  std::size_t operator()(const zelto::SourceStamp& s) const noexcept {
    std::size_t h = std::hash<std::int64_t>{}(s.mtimeNanos);
    return h ^ (std::hash<std::int64_t>{}(s.size) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};
