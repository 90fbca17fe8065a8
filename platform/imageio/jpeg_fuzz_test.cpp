// Mutated JPEG headers and data: header reads and scaled decodes either
// give an image or nothing, within the frame limits.
#include <gtest/gtest.h>

#include "platform/imageio/jpeg_codec.h"
#include "platform/imageio/jpeg_test_support.h"
#include "tests/support/mutation_fuzz.h"

namespace zelto {
namespace {

TEST(JpegFuzz, MutatedJpegsDecodeOrGiveNothing) {
  auto image = Image::make(40, 24);
  const auto plain = *encodeJpeg(*image, 0.8);
  const auto oriented = testing::withExifOrientation(plain, 6);
  const auto bytes = [](const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); };
  fuzz::run("jpeg", {bytes(plain), bytes(oriented)}, 3000, [](const std::string& in) {
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
    if (auto info = readJpegInfo(data)) {
      EXPECT_LE(info->width * info->height, kMaxJpegPixels);
    }
    if (ImageRef small = decodeJpeg(data, 8)) {
      EXPECT_LE(small->width() * small->height(), kMaxJpegPixels);
    }
  });
}

}  // namespace
}  // namespace zelto
