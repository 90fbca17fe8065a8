/*
 * Pins down the wire layout and the leniency of the PTP string and array reader, DeviceInfo and
 * ObjectInfo. The dataset tests encode a known value, parse it back, and then parse it again cut
 * at each possible length to see which fields survive. The date tests compare against instants
 * built in UTC, and one of them fixes the process time zone, because a date text without a zone is
 * read as local time.
 */
#include <ctime>
#include <memory>

#include <gtest/gtest.h>

#include "tether/ptp/ptp.h"
#include "tether/ptp/ptp_device_info.h"
#include "tether/ptp/ptp_object_info.h"
#include "tether/ptp/ptp_reader.h"
#include "tests/support/scoped_env.h"

namespace zelto {
namespace {

TEST(PTPReader, StringsAndArrays) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<std::string> text;
    std::size_t offsetAfter;
  };
  // The leading byte counts UTF-16 units, terminator included, so a count of 3 ends at 1 + 2 * 3 =
  // 7. Only a final zero is dropped from the text. When the units run out, the read fails with the
  // count byte already consumed.
  const Case cases[] = {
      {"terminated", {3, 'A', 0, 'B', 0, 0, 0}, "AB", 7},
      {"no terminator", {2, 'A', 0, 'B', 0}, "AB", 5},
      {"empty", {0}, "", 1},
      {"inner zero stays", {3, 'A', 0, 0, 0, 'B', 0}, std::string("A\0B", 3), 7},
      {"count beyond the bytes", {5, 'A', 0}, std::nullopt, 1},
      {"nothing", {}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PTPReader r(c.bytes);
    EXPECT_EQ(r.readString(), c.text);
    EXPECT_EQ(r.offset(), c.offsetAfter);
  }
  // The count asks for 0x7FFFFFFF elements of two bytes each, but one follows. The read has to
  // fail on the length, and the offset stays just behind the four count bytes.
  Bytes huge;
  appendLE32(huge, 0x7FFFFFFF);
  appendLE16(huge, 1);
  PTPReader r(huge);
  EXPECT_FALSE(r.readU16Array());
  EXPECT_EQ(r.offset(), 4u);
  PTPReader shortCount(Bytes{1, 0, 0});
  EXPECT_FALSE(shortCount.readU16Array());
  EXPECT_EQ(shortCount.offset(), 0u);
}

TEST(PTPReader, StringWriterCutsAt254Units) {
  Bytes out;
  appendPTPString(out, std::string(300, 'x'));
  // The count byte can say at most 255, which leaves 254 units of text and the terminator: 1 + 2 *
  // 255 = 511 bytes, with the terminator at 1 + 2 * 254 = 509.
  EXPECT_EQ(out.size(), 511u);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(leU16(out, 509), 0);
  Bytes empty;
  appendPTPString(empty, "");
  EXPECT_EQ(empty, Bytes{0});
}

// Every field differs from its default, so the cut tests can tell a field that was read from one
// that was not. The operations are listed out of order on purpose of the sorted-array check.
PTPDeviceInfo sampleInfo() {
  PTPDeviceInfo info;
  info.standardVersion = 100;
  info.vendorExtensionID = 10;
  info.vendorExtensionDesc = "microsoft.com: 1.0";
  info.operations = {0x1008, 0x1001};
  info.events = {0x4002};
  info.properties = {0x5001, 0x5007};
  info.manufacturer = "Nikon Corporation";
  info.model = "Z 8";
  info.deviceVersion = "1.10";
  info.serial = "3001234";
  return info;
}

TEST(PTPDeviceInfo, RoundTripAndSortedArrays) {
  const PTPDeviceInfo info = sampleInfo();
  const Bytes bytes = info.encoded();
  // The first string starts at 8, after the version (2), the extension id (4) and a further 16-bit
  // field (2). The skip of 2 then passes FunctionalMode, which leads to the operations array.
  PTPReader r(bytes, 8);
  ASSERT_TRUE(r.readString());
  ASSERT_TRUE(r.skip(2));
  EXPECT_EQ(r.readU16Array(), (std::vector<std::uint16_t>{0x1001, 0x1008}));
  EXPECT_EQ(PTPDeviceInfo(bytes), info);
  EXPECT_EQ(info.vendor(), TetherVendor::nikon);
  PTPDeviceInfo canon = info;
  canon.vendorExtensionID = 11;
  EXPECT_EQ(canon.vendor(), TetherVendor::canon);
  // Id 6 is neither 10 nor 11, so the vendor has to come from the manufacturer and model joined by
  // a space.
  PTPDeviceInfo guessed = info;
  guessed.vendorExtensionID = 6;
  guessed.manufacturer = "Sony Corporation";
  guessed.model = "ILCE-7M4";
  EXPECT_EQ(guessed.vendor(), tetherVendorFromDeviceName("Sony Corporation ILCE-7M4"));
}

TEST(PTPDeviceInfo, CutAtEveryLengthKeepsWhatWasRead) {
  const PTPDeviceInfo full = sampleInfo();
  const Bytes bytes = full.encoded();
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const ByteView cut(bytes.data(), n);
    auto parsed = PTPDeviceInfo::parse(cut);
    // Two bytes hold the standard version, the least that parse accepts.
    ASSERT_EQ(parsed.has_value(), n >= 2);
    if (!parsed) continue;
    // Every field is either the full value or still its default, and once
    // one field is missing no field after it (in wire order) is present.
    const bool fields[] = {parsed->standardVersion == full.standardVersion,
                           parsed->vendorExtensionID == full.vendorExtensionID,
                           parsed->vendorExtensionDesc == full.vendorExtensionDesc,
                           parsed->operations == full.operations,
                           parsed->events == full.events,
                           parsed->properties == full.properties,
                           parsed->manufacturer == full.manufacturer,
                           parsed->model == full.model,
                           parsed->deviceVersion == full.deviceVersion,
                           parsed->serial == full.serial};
    bool missing = false;
    for (bool present : fields) {
      if (missing) {
        EXPECT_FALSE(present);
      }
      missing = missing || !present;
    }
    if (n == bytes.size()) {
      EXPECT_EQ(*parsed, full);
    }
  }
  // Seven bytes: the standard version only.
  auto seven = PTPDeviceInfo::parse(ByteView(bytes.data(), 7));
  // The id would end at byte 6, but the decoder wants all 8 fixed bytes before it reads it, so 7
  // bytes leave it at 0.
  EXPECT_EQ(seven->standardVersion, 100);
  EXPECT_EQ(seven->vendorExtensionID, 0u);
}

TEST(PTPDeviceInfo, ModelCutAfterItsCountByte) {
  const PTPDeviceInfo full = sampleInfo();
  Bytes bytes = full.encoded();
  // Up to and including the count byte of Model.
  PTPReader r(bytes, 8);
  r.readString();
  r.skip(2);
  // Five arrays lie between FunctionalMode and the manufacturer: operations, events, properties,
  // capture formats and image formats.
  for (int i = 0; i < 5; ++i) r.readU16Array();
  r.readString();
  // One byte further takes in the model's count but none of its units, so the string cannot be
  // read.
  const std::size_t cut = r.offset() + 1;
  PTPDeviceInfo parsed(ByteView(bytes.data(), cut));
  EXPECT_EQ(parsed.manufacturer, full.manufacturer);
  EXPECT_EQ(parsed.model, "");
  EXPECT_EQ(parsed.serial, "");
}

TimePoint utc(int y, int mo, int d, int h, int mi, int s) {
  // Adding 1000000 and dropping the first digit keeps the leading zeros of the time: 00:05:09
  // becomes 1000509, then "000509". The result is dereferenced unchecked, so callers must pass a
  // valid date with a four-digit year.
  return *parseDate(std::to_string(y * 10000 + mo * 100 + d) + "T" + std::to_string(1000000 + h * 10000 + mi * 100 + s).substr(1),
                    "yyyyMMdd'T'HHmmss", TimeZone::utc);
}

/// Sets TZ for one test and applies it; the old zone is back afterwards.
class TimeZoneFor {
 public:
  explicit TimeZoneFor(const char* zone) : env_(std::make_unique<ScopedEnv>("TZ", zone)) { tzset(); }
  ~TimeZoneFor() {
    // The variable has to be restored before tzset reads it. Left to the member's own destruction,
    // that would happen after this body, and the test's zone would stay applied.
    env_.reset();
    tzset();
  }

 private:
  std::unique_ptr<ScopedEnv> env_;
};

TEST(PTPObjectInfo, DatesHonourTheirZoneAndReadLocalTimeWithoutOne) {
  TimeZoneFor berlin("Europe/Berlin");
  const TimePoint lastSecond = utc(2024, 1, 31, 23, 59, 59);
  struct Case {
    const char* text;
    std::optional<TimePoint> date;
  };
  // A zone is subtracted to reach UTC: 23:59:59+0100 is 22:59:59 UTC, while -05:30 moves the
  // instant 330 minutes later. The refused texts lack the T at index 8, are shorter than 15
  // characters, or name month 13.
  const Case cases[] = {
      {"20240131T235959Z", lastSecond},
      {"20240131T235959.3Z", lastSecond},
      {"20240131T235959+0100", lastSecond - std::chrono::hours(1)},
      {"20240131T235959-05:30", lastSecond + std::chrono::minutes(330)},
      {"20240131T235959", lastSecond - std::chrono::hours(1)},    // local time, UTC+1 in January
      {"20240131T235959.7", lastSecond - std::chrono::hours(1)},
      {"20240131 235959", std::nullopt},
      {"2024013T1235959", std::nullopt},
      {"20240131T23595", std::nullopt},
      {"20241331T235959", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PTPObjectInfo::parseCaptureDate(c.text), c.date);
  }
  // Berlin is an hour ahead in January, so the last second of the month in UTC is already 00:59:59
  // on 1 February there.
  EXPECT_EQ(PTPObjectInfo::formatCaptureDate(lastSecond), "20240201T005959");
}

TEST(PTPObjectInfo, DatasetLayoutAndLeniency) {
  PTPObjectInfo info{0x10001, 0x3000, 25'000'000, "DSC_0001.NEF", utc(2024, 1, 31, 23, 59, 59)};
  const Bytes bytes = info.encoded();
  // The fixed part is 52 bytes. The name takes a count byte and 13 units, the date a count byte
  // and 16 units (33 bytes), and the two empty strings one byte each.
  EXPECT_EQ(bytes.size(), 52u + 1 + 2 * 13 + 33 + 2);
  EXPECT_EQ(bytes[52 + 27], 16);  // the date string's count byte
  EXPECT_EQ(PTPObjectInfo::parse(bytes), info);
  PTPObjectInfo undated = info;
  undated.captureDate.reset();
  EXPECT_EQ(undated.encoded().size(), 52u + 27 + 1 + 2);
  EXPECT_EQ(PTPObjectInfo::parse(undated.encoded()), undated);
  // Cut at every length: nothing before the name is complete, then the name
  // without a date, then everything.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    SCOPED_TRACE(n);
    auto parsed = PTPObjectInfo::parse(ByteView(bytes.data(), n));
    if (n < 52 + 27) {
      EXPECT_FALSE(parsed);
    } else {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->filename, "DSC_0001.NEF");
      // The date is complete at 52 + 27 + 33 = 112 bytes; the two trailing strings are not needed
      // for it.
      EXPECT_EQ(parsed->captureDate.has_value(), n >= 52 + 27 + 33);
    }
  }
}

}  // namespace
}  // namespace zelto
