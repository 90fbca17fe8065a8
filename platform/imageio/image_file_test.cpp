/*
 * Checks image reading against pictures the tests write themselves. Two helpers store the same
 * RGBA bytes as a PNG through libpng and as a TIFF through libtiff in a temporary directory, and
 * the decoded pixels are compared with those bytes. The other test covers refusal: foreign
 * content, a missing file, data cut in half and a pixel limit set too low.
 */
#include "platform/imageio/image_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstring>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// A 3 x 2 picture with one transparent, one half-covered and four opaque pixels.
const std::uint8_t kPixels[24] = {255, 0, 0, 255,  0, 255, 0, 128,  0, 0, 255, 0,
                                  10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};

void writePng(const std::filesystem::path& file, std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba) {
  png_image png;
  // libpng's simplified API needs the struct zeroed, so that its opaque pointer is null, and the
  // version set before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = w;
  png.height = h;
  png.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&png, file.c_str(), 0, rgba, 0, nullptr));
}

void writeTiff(const std::filesystem::path& file, std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba) {
  TIFF* t = TIFFOpen(file.c_str(), "w");
  ASSERT_TRUE(t);
  // Marks the fourth sample as straight alpha; declared as associated alpha, the same bytes would
  // stand for premultiplied colour.
  const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    TIFFWriteScanline(t, const_cast<std::uint8_t*>(rgba + y * w * 4), y, 0);
  }
  TIFFClose(t);
}

TEST(ImageFile, PngAndTiffDecodeWithStraightAlphaAndTheirSize) {
  TempDir dir;
  writePng(dir.path() / "mark.png", 3, 2, kPixels);
  writeTiff(dir.path() / "mark.tif", 3, 2, kPixels);
  for (const char* name : {"mark.png", "mark.tif"}) {
    SCOPED_TRACE(name);
    auto info = readImageFileInfo(dir.path() / name);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 3);
    EXPECT_EQ(info->height, 2);
    ImageRef img = decodeImageFile(dir.path() / name);
    ASSERT_TRUE(img);
    for (int i = 0; i < 24; ++i) {
      // Bytes 8 to 10 are the colour of pixel (2, 0); its alpha, byte 11, is still compared.
      if (i >= 8 && i < 11) continue;  // colour under alpha 0 is not kept
      // Byte 17, for example, is column 17 / 4 % 3 = 1, row 17 / 12 = 1 and channel 17 % 4 = 1,
      // which holds 50.
      EXPECT_NEAR(img->pixel(i / 4 % 3, i / 12)[i % 4], kPixels[i], 1) << i;
    }
    EXPECT_EQ(img->pixel(2, 0)[3], 0);
  }
}

TEST(ImageFile, RefusesWhatItCannotReadAndTooManyPixels) {
  TempDir dir;
  writePng(dir.path() / "mark.png", 3, 2, kPixels);
  writeTestFile(dir.path() / "note.png", "not an image at all");
  const std::string png = readTestFile(dir.path() / "mark.png");
  writeTestFile(dir.path() / "cut.png", png.substr(0, png.size() / 2));
  EXPECT_FALSE(readImageFileInfo(dir.path() / "note.png"));
  EXPECT_FALSE(readImageFileInfo(dir.path() / "missing.png"));
  EXPECT_FALSE(decodeImageFile(dir.path() / "cut.png"));
  // The picture has 3 × 2 = 6 pixels, so 5 refuses it and 6 admits it: the limit is inclusive.
  EXPECT_FALSE(decodeImageFile(dir.path() / "mark.png", 5));
  EXPECT_TRUE(decodeImageFile(dir.path() / "mark.png", 6));
  // The same from bytes in memory.
  EXPECT_TRUE(decodePngData(png, 6));
  EXPECT_FALSE(decodePngData(png, 5));
  EXPECT_FALSE(decodePngData(png.substr(0, png.size() / 2), 6));
  EXPECT_FALSE(decodePngData("not an image at all", 6));
}

}  // namespace
}  // namespace zelto
