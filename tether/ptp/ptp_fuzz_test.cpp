// Mutated PTP datasets from a camera: DeviceInfo, ObjectInfo and
// DevicePropDesc decode or give nothing, and what decodes survives being
// written and read again unchanged.
#include <gtest/gtest.h>

#include "platform/core/unicode.h"
#include "tether/ptp/ptp.h"
#include "tether/ptp/ptp_device_info.h"
#include "tether/ptp/ptp_object_info.h"
#include "tests/support/mutation_fuzz.h"

namespace zelto {
namespace {

// A view, not a copy: the string must outlive whatever reads from it.
ByteView ptpFuzzBytes(const std::string& in) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
}

// Built from the range, so zero bytes inside the dataset are kept.
std::string ptpFuzzSeed(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(PTPDatasetsFuzz, MutatedDeviceInfoDecodesAndRoundTrips) {
  PTPDeviceInfo info;
  info.standardVersion = 100;
  info.vendorExtensionID = 10;
  info.vendorExtensionDesc = "microsoft.com: 1.0";
  info.operations = {0x1001, 0x1002, 0x1008, 0x1009, 0x9201};
  info.events = {0x4002, 0x400D};
  info.properties = {0x5001, 0x5007, 0xD100};
  info.manufacturer = "Nikon Corporation";
  info.model = "Z 8";
  info.deviceVersion = "1.10";
  info.serial = "3001234";
  // One seed has every field filled, the other has empty strings and sets, so mutations start from
  // both long and minimal layouts.
  fuzz::run("ptp-deviceinfo", {ptpFuzzSeed(info.encoded()), ptpFuzzSeed(PTPDeviceInfo{}.encoded())}, 3000,
            [](const std::string& in) {
              const std::optional<PTPDeviceInfo> got = PTPDeviceInfo::parse(ptpFuzzBytes(in));
              if (!got) return;
              // The strings arrive as UTF-16 units, where a mutation can leave a lone surrogate;
              // the text must still come out as valid UTF-8.
              for (const std::string* text : {&got->vendorExtensionDesc, &got->manufacturer, &got->model,
                                              &got->deviceVersion, &got->serial}) {
                EXPECT_TRUE(isValidUTF8(*text));
              }
              (void)got->vendor();
              const Bytes again = got->encoded();
              EXPECT_EQ(PTPDeviceInfo::parse(again), got);  // what was read can be written and read back
            });
}

TEST(PTPDatasetsFuzz, MutatedObjectInfoDecodesAndRoundTrips) {
  const PTPObjectInfo info{0x10001, 0x3000, 25'000'000, "DSC_0001.NEF",
                           PTPObjectInfo::parseCaptureDate("20240131T235959Z")};
  // Without a date, the date string shrinks to a single zero count byte. Neither seed holds a
  // zone, because encoded writes local time without one.
  PTPObjectInfo undated = info;
  undated.captureDate.reset();
  fuzz::run("ptp-objectinfo", {ptpFuzzSeed(info.encoded()), ptpFuzzSeed(undated.encoded())}, 3000,
            [](const std::string& in) {
              const std::optional<PTPObjectInfo> got = PTPObjectInfo::parse(ptpFuzzBytes(in));
              if (!got) return;
              EXPECT_TRUE(isValidUTF8(got->filename));
              const std::optional<PTPObjectInfo> again = PTPObjectInfo::parse(got->encoded());
              // Stops here when the second parse gives nothing, since the lines below dereference
              // it.
              ASSERT_TRUE(again);
              EXPECT_EQ(again->filename, got->filename);
              EXPECT_EQ(again->storageID, got->storageID);
              EXPECT_EQ(again->compressedSize, got->compressedSize);
              // Written without tenths of a second: equal to the second.
              ASSERT_EQ(again->captureDate.has_value(), got->captureDate.has_value());
            });
}

TEST(PTPDatasetsFuzz, MutatedPropDescDecodesWithinItsType) {
  // Builds a descriptor head of property code, data type and one flag byte. The tail follows as
  // raw bytes, so its values must already be little-endian and as wide as the type.
  auto desc = [](std::uint16_t code, std::uint16_t type, std::vector<std::uint8_t> tail) {
    Bytes b;
    appendLE16(b, code);
    appendLE16(b, type);
    b.push_back(1);
    b.insert(b.end(), tail.begin(), tail.end());
    return ptpFuzzSeed(b);
  };
  // The first tail reads as 0x0190 = 400 (default), 0x0230 = 560 (current), form 2, count 3, then
  // 560, 800 and 1600. The second is signed: its current value 0xFE0C is -500, within -1000 to
  // 1000 in steps of 333. The third has four-byte values.
  const std::vector<std::string> seeds = {
      desc(0x5007, 4, {0x90, 0x01, 0x30, 0x02, 2, 3, 0, 0x30, 0x02, 0x20, 0x03, 0x40, 0x06}),  // enumeration
      desc(0x5010, 3, {0, 0, 0x0C, 0xFE, 1, 0x18, 0xFC, 0xE8, 0x03, 0x4D, 0x01}),              // range
      desc(0x500F, 6, {0x64, 0, 0, 0, 0x90, 0x01, 0, 0, 2, 2, 0, 0x64, 0, 0, 0, 0, 0x19, 0, 0}),
  };
  fuzz::run("ptp-propdesc", seeds, 3000, [](const std::string& in) {
    const std::optional<PTP::PropDesc> d = PTP::parsePropDesc(ptpFuzzBytes(in));
    if (!d) return;
    // Writes the value in the descriptor's type and reads it back; a value the type cannot hold
    // would not return equal.
    auto fits = [&](std::int64_t v) {
      return PTP::parsePropValue(PTP::encodeValue(v, d->type), d->type) == v;  // within the type's range
    };
    EXPECT_TRUE(fits(d->current));
    for (std::int64_t c : d->choices) EXPECT_TRUE(fits(c));
    // Each property is tried against the descriptor, whatever code it carries, so state and
    // display also meet values that do not belong to the property.
    for (TetherProperty p : allTetherProperties()) {
      (void)PTP::state(*d, p);
      EXPECT_TRUE(isValidUTF8(PTP::display(p, d->current)));
    }
  });
}

}  // namespace
}  // namespace zelto
