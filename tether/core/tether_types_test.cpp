/*
 * Pins down the value types: maker guesses, enum texts, the split of file names, fingerprints and
 * camera equality. Most checks run over small tables of inputs and expected results, and failures
 * in those loops print the input that caused them. The file() helper leaves size, date and local
 * path unset, so a test sets just the fields it is about.
 */
#include "tether/core/tether_types.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

IncomingFile file(std::string name) {
  return IncomingFile{"c1", "o1", std::move(name), std::nullopt, std::nullopt, std::nullopt};
}

TEST(TetherVendor, GuessesTheMakerFromANameFirstRuleWins) {
  // "canon and nikon" shows that rule order beats word order, and the empty name shows the
  // fallback to other.
  const std::pair<const char*, TetherVendor> cases[] = {
      {"NIKON Z 8", TetherVendor::nikon},   {"ILCE-7M4", TetherVendor::sony},
      {"OM SYSTEM OM-1", TetherVendor::olympus}, {"LUMIX S5", TetherVendor::panasonic},
      {"", TetherVendor::other},             {"canon and nikon", TetherVendor::nikon},
      {"FUJIFILM X-T5", TetherVendor::fujifilm}, {"Canon EOS R5", TetherVendor::canon}};
  for (const auto& [name, vendor] : cases)
    EXPECT_EQ(tetherVendorFromDeviceName(name), vendor) << name;
  EXPECT_EQ(tetherVendorFromUSBVendorID(0x04B0), TetherVendor::nikon);
  EXPECT_EQ(tetherVendorFromUSBVendorID(0x07B4), TetherVendor::olympus);
  EXPECT_EQ(tetherVendorFromUSBVendorID(0x1234), TetherVendor::other);
  EXPECT_EQ(tetherVendorFromRaw("fujifilm"), TetherVendor::fujifilm);
  // Raw texts are matched with their case, unlike device names.
  EXPECT_EQ(tetherVendorFromRaw("Nikon"), std::nullopt);
  // Has to change along with the vendor table; a forgotten row shows up here.
  EXPECT_EQ(allTetherVendors().size(), 8u);
  EXPECT_EQ(rawValue(TetherConnection::hotFolder), "hotFolder");
  EXPECT_EQ(tetherPropertyFromRaw("shutterSpeed"), TetherProperty::shutterSpeed);
  EXPECT_EQ(title(TetherProperty::exposureCompensation), "Exposure comp.");
}

TEST(IncomingFile, KindsStemsAndExtensions) {
  struct Case { const char* name; IncomingFile::Kind kind; const char* ext; const char* stem; };
  // Covers upper and mixed case, two dots (only the last one splits) and no dot at all, where the
  // stem is the whole name.
  const Case cases[] = {
      {"IMG_0001.HIF", IncomingFile::Kind::jpeg, "hif", "IMG_0001"},
      {"archive.tar.gz", IncomingFile::Kind::other, "gz", "archive.tar"},
      {"README", IncomingFile::Kind::other, "", "README"},
      {"DSC_0001.NEF", IncomingFile::Kind::raw, "nef", "DSC_0001"},
      {"a.JpEg", IncomingFile::Kind::jpeg, "jpeg", "a"}};
  for (const auto& c : cases) {
    const IncomingFile f = file(c.name);
    EXPECT_EQ(f.kind(), c.kind) << c.name;
    EXPECT_EQ(f.fileExtension(), c.ext) << c.name;
    EXPECT_EQ(f.stem(), c.stem) << c.name;
  }
  EXPECT_EQ(FrameKinds::raw().size(), 24u);
  EXPECT_EQ(FrameKinds::jpeg().size(), 5u);
}

TEST(IncomingFile, FingerprintTruncatesSecondsTowardZero) {
  using namespace std::chrono;
  IncomingFile f = file("DSC_0001.NEF");
  EXPECT_EQ(f.fingerprint(), "c1|DSC_0001.NEF|-1|-1");
  // The cast fits milliseconds to whatever tick system_clock uses. 1900 ms is 1.9 s and must print
  // as 1.
  f.captureDate = system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(1900)));
  EXPECT_EQ(f.fingerprint(), "c1|DSC_0001.NEF|-1|1");
  // -1.9 s must print as -1; rounding down would print -2.
  f.captureDate = system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(-1900)));
  f.byteCount = 25'000'000;
  EXPECT_EQ(f.fingerprint(), "c1|DSC_0001.NEF|25000000|-1");
}

TEST(TetherCamera, EqualityCoversEveryFieldAndCapabilitiesAreIntegers) {
  // 0x3F sets the six lowest capability bits, capture to ptpPassthrough, but not deleteFiles
  // (0x40).
  TetherCamera a{"ptpip:svc:Z8", "Z8", TetherVendor::nikon, TetherConnection::network,
                 {0x3F}, "ptpip", true, "1234"};
  TetherCamera b = a;
  EXPECT_EQ(a, b);
  b.isUnpaired = false;
  EXPECT_NE(a, b);
  // An absent flag is a third state, equal to neither true nor false.
  b.isUnpaired = std::nullopt;
  EXPECT_NE(a, b);
  const TetherCapabilities stored{TetherCapabilities{0x3F}.rawValue};
  EXPECT_TRUE(stored.contains(TetherCapabilities::liveView));
  // 0x2F is 0x3F without 0x10, the liveView bit, so the masked result is 0 and contains() says no.
  EXPECT_FALSE(TetherCapabilities{0x2F}.contains(TetherCapabilities::liveView));
}

}  // namespace
}  // namespace zelto
