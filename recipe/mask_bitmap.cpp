/*
 * Holds 8-bit single-channel masks, samples them, converts them to and from PNG, and keeps them on
 * disk and in memory by key. The store turns a key into a file name and goes through the PNG
 * functions for its contents; the registry answers from its map first and asks its loader on a
 * miss. Failures come back as an empty optional, false or 0, so callers must check the result.
 */
#include "recipe/mask_bitmap.h"

#include <png.h>
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/fs/atomic_file.h"

namespace zelto {

// Requires exactly one byte per pixel with no row padding. The signs are tested first because the
// casts would turn a negative size into a huge one. A bitmap without pixels is invalid.
bool MaskBitmap::isValid() const {
  return width > 0 && height > 0 &&
         static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) == pixels.size();
}

float MaskBitmap::sample(float u, float v) const {
  // A NaN would pass through the clamp, and converting it to an integer is undefined.
  if (!isValid() || !std::isfinite(u) || !std::isfinite(v)) return 0;
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  // Pixel centres lie at half positions: with width 4, u = 0.5 gives x = 1.5, an even mix of
  // columns 1 and 2. Coordinates beyond the edge take the edge pixel.
  float x = std::clamp(W * u - 0.5f, 0.0f, W - 1);
  float y = std::clamp(H * v - 0.5f, 0.0f, H - 1);
  auto x0 = static_cast<std::int64_t>(x), y0 = static_cast<std::int64_t>(y);
  // In the last column or row the neighbour is the pixel itself, which keeps the index in range.
  std::int64_t x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
  float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  auto p = [&](std::int64_t px, std::int64_t py) {
    return static_cast<float>(pixels[static_cast<std::size_t>(py * width + px)]) / 255.0f;
  };
  return (1 - fy) * ((1 - fx) * p(x0, y0) + fx * p(x1, y0)) + fy * ((1 - fx) * p(x0, y1) + fx * p(x1, y1));
}

float MaskBitmap::coverage() const {
  if (!isValid()) return 0;
  // Counts pixels at or above half instead of averaging: 0, 127, 128, 255 gives 0.5.
  auto selected = std::count_if(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b >= 128; });
  return static_cast<float>(static_cast<double>(selected) / static_cast<double>(pixels.size()));
}

std::optional<std::string> MaskBitmap::pngData() const {
  // PNG sizes are limited to 31 bits; this also keeps the narrowing casts below lossless.
  if (!isValid() || width > 0x7fffffff || height > 0x7fffffff) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call writes the data.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return std::nullopt;
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  // The second call sets size to the bytes really written.
  out.resize(size);
  return out;
}

std::optional<MaskBitmap> MaskBitmap::decodePNG(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Must follow the header read, which fills in the file's own format. Setting grey here makes
  // libpng convert other formats, and the buffer size below depends on it.
  image.format = PNG_FORMAT_GRAY;
  MaskBitmap bitmap;
  bitmap.width = image.width;
  bitmap.height = image.height;
  bitmap.pixels.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, bitmap.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return bitmap;
}

// Keeps letters, numbers, '-' and '_', and replaces every other code point with one '_': "a/b.c"
// becomes "a_b_c.png". Combining marks are not letters, so a decomposed accent also becomes '_'.
std::filesystem::path MaskBitmapStore::fileURL(std::string_view key) const {
  std::string name;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(key.data());
  utf8proc_ssize_t offset = 0, length = static_cast<utf8proc_ssize_t>(key.size());
  while (offset < length) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + offset, length - offset, &cp);
    if (n <= 0) {  // an invalid byte is one replaced character
      name += '_';
      // Moving on by one byte guarantees that the loop ends on malformed text.
      ++offset;
      continue;
    }
    auto category = utf8proc_category(cp);
    bool keep = cp == '-' || cp == '_' ||
                (category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO) ||
                (category >= UTF8PROC_CATEGORY_ND && category <= UTF8PROC_CATEGORY_NO);
    if (keep) name.append(key.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(n)));
    else name += '_';
    offset += n;
  }
  return directory / (name + ".png");
}

bool MaskBitmapStore::exists(std::string_view key) const {
  std::error_code ec;
  // Errors count as absent. True does not promise that the file decodes, so load can still return
  // nothing.
  return std::filesystem::exists(fileURL(key), ec);
}

std::optional<MaskBitmap> MaskBitmapStore::load(std::string_view key) const {
  try {
    return MaskBitmap::decodePNG(readFile(fileURL(key)));
  } catch (const std::exception&) {
    return std::nullopt;  // missing or unreadable: the caller computes it again
  }
}

bool MaskBitmapStore::save(const MaskBitmap& bitmap, std::string_view key) const {
  // Encoding comes first, so an invalid bitmap leaves an existing file untouched.
  auto png = bitmap.pngData();
  if (!png) return false;
  std::error_code ec;
  // The error is not examined here; if the directory is unusable, the write below fails and gives
  // false.
  std::filesystem::create_directories(directory, ec);
  try {
    writeFileAtomically(fileURL(key), *png);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

MaskBitmapRegistry& MaskBitmapRegistry::shared() {
  static MaskBitmapRegistry registry;
  return registry;
}

void MaskBitmapRegistry::setLoader(Loader loader) {
  std::lock_guard guard(lock_);
  // Bitmaps already held stay; the new loader serves later misses only.
  loader_ = std::move(loader);
}

void MaskBitmapRegistry::store(MaskBitmap bitmap, const std::string& key) {
  std::lock_guard guard(lock_);
  bitmaps_[key] = std::move(bitmap);
}

std::optional<MaskBitmap> MaskBitmapRegistry::bitmap(const std::string& key) {
  Loader loader;
  {
    std::lock_guard guard(lock_);
    if (auto it = bitmaps_.find(key); it != bitmaps_.end()) return it->second;
    // The loader is copied under the lock but runs without it, so a slow load does not block other
    // callers and the loader may use the registry itself. Two callers missing the same key may
    // both load it.
    loader = loader_;
  }
  if (!loader) return std::nullopt;
  std::optional<MaskBitmap> loaded = loader(key);
  // Failures are not remembered, so the next request tries the loader again.
  if (!loaded || !loaded->isValid()) return std::nullopt;
  std::lock_guard guard(lock_);
  bitmaps_[key] = *loaded;
  return loaded;
}

void MaskBitmapRegistry::removeAll() {
  std::lock_guard guard(lock_);
  // The loader stays set, so later requests can fill the map again.
  bitmaps_.clear();
}

}  // namespace zelto
