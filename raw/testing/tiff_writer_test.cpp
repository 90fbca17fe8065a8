/*
 * Builds a DNG in memory with one extra caller-supplied tag and a custom make, then lets Exiv2
 * parse the bytes, so the writer is checked by an independent reader.
 */
#include "raw/testing/tiff_writer.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

namespace zelto {
namespace {

// Entries the caller adds reach readers unchanged, which opcode-list tests
// in other folders rely on.
TEST(TiffWriter, ExtraEntriesAndStructureReadBack) {
  const std::vector<std::uint8_t> opcodes = {0, 0, 0, 1, 0, 0, 0, 3, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  DngOptions o;
  o.make = "Maker";
  o.rawIfdExtra.push_back(TiffEntry::undefined(51009, opcodes));
  const std::string bytes = makeDng(o);
  // The explicit length 4 keeps the trailing zero byte, which a plain C string would drop.
  ASSERT_EQ(bytes.substr(0, 4), std::string("II*\0", 4));
  auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                         static_cast<long>(bytes.size()));
  image->readMetadata();
  const Exiv2::ExifData& exif = image->exifData();
  auto list = exif.findKey(Exiv2::ExifKey("Exif.Image.OpcodeList2"));
  ASSERT_NE(list, exif.end());
  std::vector<std::uint8_t> read(static_cast<std::size_t>(list->size()));
  // The byte order passed here has no effect, since values of the undefined type are single bytes.
  list->copy(read.data(), Exiv2::bigEndian);
  EXPECT_EQ(read, opcodes);
  EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Make"))->toString(), "Maker");
  EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.ImageWidth"))->toLong(), 32);
}

}  // namespace
}  // namespace zelto
