// recipe/mask_bitmap.h: AI selection bitmaps, their PNG folder and the
// process-wide cache the renderer reads them from.
//
// An `ai` mask shape names its bitmap by a key (its `blob`). Bitmaps are 8-bit
// grey, one byte per pixel, rows from the top; 0 unselected, 255 selected.
// Malformed bitmaps (wrong byte count, empty) are held as given but sample
// and measure as 0 and are never written or cached from a loader.
//
// `MaskBitmapRegistry` is the one shared mutable object of the recipe
// model: its lock guards the dictionary and the loader and is never held
// while the loader runs (it reads and decodes a file).
//
// Example:
//   MaskBitmapStore store{catalogFolder / "AIMasks"};
//   MaskBitmapRegistry::shared().setLoader([store](const std::string& k) { return store.load(k); });
//   auto bitmap = MaskBitmapRegistry::shared().bitmap("img42-subject-v1");
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelto {

struct MaskBitmap {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height, row by row

  bool isValid() const;
  /// Bilinear sample at fractions (u, v) of the width and height, 0...1;
  /// 0 for an invalid bitmap or a non-finite coordinate.
  float sample(float u, float v) const;
  /// Share of pixels of 128 or more; 0 for an invalid bitmap.
  float coverage() const;
  /// One-channel 8-bit grey PNG; none when invalid or encoding fails.
  std::optional<std::string> pngData() const;
  /// Any PNG, drawn into 8-bit grey (colour becomes grey, alpha is dropped);
  /// none when the bytes are not a readable PNG.
  static std::optional<MaskBitmap> decodePNG(std::string_view bytes);

  bool operator==(const MaskBitmap&) const = default;
};

struct MaskBitmapStore {
  std::filesystem::path directory;

  /// The key with every character that is not a letter, digit, "-" or "_"
  /// replaced by "_", plus ".png", inside `directory`.
  std::filesystem::path fileURL(std::string_view key) const;
  bool exists(std::string_view key) const;
  std::optional<MaskBitmap> load(std::string_view key) const;
  /// Writes atomically, creating the folder; false (nothing written) for an
  /// invalid bitmap or a failed write.
  bool save(const MaskBitmap& bitmap, std::string_view key) const;
};

class MaskBitmapRegistry {
 public:
  using Loader = std::function<std::optional<MaskBitmap>(const std::string& key)>;

  static MaskBitmapRegistry& shared();

  void setLoader(Loader loader);
  /// Caches `bitmap` under `key` as given (not validated).
  void store(MaskBitmap bitmap, const std::string& key);
  /// The cached bitmap, else the loader's when valid (then cached); none otherwise.
  std::optional<MaskBitmap> bitmap(const std::string& key);
  /// Empties the cache; the loader stays.
  void removeAll();

 private:
  std::mutex lock_;
  std::unordered_map<std::string, MaskBitmap> bitmaps_;
  Loader loader_;
};

}  // namespace zelto
