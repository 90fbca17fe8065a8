#include "tether/ptp/ptp.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

Bytes responseBlob(std::uint32_t lengthField, std::uint16_t code, std::vector<std::uint32_t> params) {
  Bytes b;
  appendLE32(b, lengthField);
  appendLE16(b, 3);
  appendLE16(b, code);
  appendLE32(b, 9);
  for (auto p : params) appendLE32(b, p);
  return b;
}

TEST(PTPContainers, CommandBytes) {
  EXPECT_EQ(PTP::command(0x1016, {}, 7), (Bytes{0x0C, 0, 0, 0, 1, 0, 0x16, 0x10, 7, 0, 0, 0}));
  const Bytes one = PTP::command(0x1016, {0x5007}, 7);
  ASSERT_EQ(one.size(), 16u);
  EXPECT_EQ(leU32(one, 0), 16u);
  EXPECT_EQ(leU32(one, 12), 0x5007u);
  EXPECT_THROW(PTP::command(0x1001, {1, 2, 3, 4, 5, 6}, 1), std::invalid_argument);
  const Bytes data = PTP::dataContainer(0x1016, Bytes{0xAA}, 3);
  EXPECT_EQ(data, (Bytes{13, 0, 0, 0, 2, 0, 0x16, 0x10, 3, 0, 0, 0, 0xAA}));
}

TEST(PTPContainers, ResponseLengthFieldIsClamped) {
  // A length below 12 reads as 12 (no parameters); one beyond the blob stops at its end.
  EXPECT_EQ(PTP::parseResponse(responseBlob(8, 0x2001, {5})), (PTP::ResponseContainer{0x2001, {}}));
  EXPECT_EQ(PTP::parseResponse(responseBlob(400, 0x2001, {5, 6})), (PTP::ResponseContainer{0x2001, {5, 6}}));
  Bytes ragged = responseBlob(20, 0x2019, {1});
  ragged.push_back(0xFF);  // 17 bytes: the second parameter does not fit
  EXPECT_EQ(PTP::parseResponse(ragged), (PTP::ResponseContainer{0x2019, {1}}));
  EXPECT_FALSE(PTP::parseResponse(PTP::command(0x1001, {}, 1)));
  EXPECT_FALSE(PTP::parseResponse(Bytes(11, 0)));
}

TEST(PTPContainers, SplitSortsByContent) {
  const Bytes response = responseBlob(12, 0x2001, {});
  const Bytes data = PTP::dataContainer(0x1008, Bytes{1, 2, 3}, 4);
  struct Case {
    const char* name;
    std::optional<Bytes> a, b;
    std::optional<Bytes> data;
    std::optional<PTP::ResponseContainer> response;
  };
  const Case cases[] = {
      {"response alone", response, std::nullopt, std::nullopt, PTP::ResponseContainer{0x2001, {}}},
      {"data then response", data, response, data, PTP::ResponseContainer{0x2001, {}}},
      {"response then data", response, data, data, PTP::ResponseContainer{0x2001, {}}},
      {"short blob is data", Bytes{1, 2, 3, 4, 5}, std::nullopt, Bytes{1, 2, 3, 4, 5}, std::nullopt},
      {"two empties", Bytes{}, Bytes{}, std::nullopt, std::nullopt},
      {"later data wins", Bytes{1}, Bytes{2}, Bytes{2}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = PTP::split(c.a, c.b);
    EXPECT_EQ(s.data, c.data);
    EXPECT_EQ(s.response, c.response);
  }
}

TEST(PTPContainers, DataPayloadNeedsAMatchingLength) {
  const Bytes good = PTP::dataContainer(0x1009, Bytes{7, 8}, 1);
  EXPECT_EQ(PTP::dataPayload(good), (Bytes{7, 8}));
  Bytes wrongLength = good;
  wrongLength[0] = 99;
  EXPECT_EQ(PTP::dataPayload(wrongLength), wrongLength);
  const Bytes response = responseBlob(14, 0x2001, {});
  EXPECT_EQ(PTP::dataPayload(response), response);
  EXPECT_EQ(PTP::dataPayload(Bytes{1, 2}), (Bytes{1, 2}));
}

TEST(PTPErrors, ResponseCodesMapToUserErrors) {
  struct Case {
    std::uint16_t code;
    std::optional<TetherError> error;
  };
  const Case cases[] = {
      {0x2001, std::nullopt},
      {0x2003, TetherError::notConnected()},
      {0x2005, TetherError::unsupported("this operation")},
      {0x200C, TetherError::cardFull()},
      {0x200E, TetherError::captureFailed("the card is read-only or access was denied")},
      {0x200F, TetherError::captureFailed("the card is read-only or access was denied")},
      {0x2013, TetherError::noCard()},
      {0xA022, TetherError::noCard()},
      {0x2019, TetherError::cameraBusy()},
      {0x201C, TetherError::propertyRejected("value not allowed in the current camera mode")},
      {0xA002, TetherError::captureFailed("the camera could not focus")},
      {0xA004, TetherError::captureFailed("the camera is in a state that does not allow this")},
      {0xA00B, TetherError::liveViewUnavailable("the camera is not in live view")},
      {0x2018, TetherError::captureFailed("PTP response 0x2018")},
      {0x00AB, TetherError::captureFailed("PTP response 0x00AB")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(PTP::error(c.code), c.error);
  }
}

Bytes desc(std::uint16_t type, std::vector<std::uint8_t> tail) {
  Bytes b;
  appendLE16(b, 0x5007);
  appendLE16(b, type);
  b.push_back(1);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

TEST(PTPProperties, DescriptorParsing) {
  // uint16, default 400, current 560, enumeration of 3 with only two complete values.
  auto d = PTP::parsePropDesc(desc(4, {0x90, 0x01, 0x30, 0x02, 2, 3, 0, 0x30, 0x02, 0x20, 0x03, 0x84}));
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, (PTP::PropDesc{0x5007, PTP::DataType::uint16, true, 560, {560, 800}}));
  // Range form: no choices. Signed current is sign-extended.
  auto range = PTP::parsePropDesc(desc(3, {0, 0, 0x0C, 0xFE, 1, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(range);
  EXPECT_EQ(range->current, -500);
  EXPECT_TRUE(range->choices.empty());
  // Ends at the form flag: no choices.
  EXPECT_TRUE(PTP::parsePropDesc(desc(2, {5, 6}))->choices.empty());
  EXPECT_FALSE(PTP::parsePropDesc(desc(0xFFFF, {0, 0})));     // a string property
  EXPECT_FALSE(PTP::parsePropDesc(desc(6, {1, 2, 3, 4})));    // current cut off
  EXPECT_FALSE(PTP::parsePropDesc(desc(6, {1, 2})));          // default cut off
  EXPECT_FALSE(PTP::parsePropDesc(Bytes{1, 2, 3, 4}));
  EXPECT_EQ(PTP::parsePropValue(Bytes{0xFF}, PTP::DataType::int8), -1);
  EXPECT_EQ(PTP::parsePropValue(Bytes{0xFF, 0xFF, 0xFF, 0xFF}, PTP::DataType::uint32), 0xFFFFFFFF);
  EXPECT_FALSE(PTP::parsePropValue(Bytes{1}, PTP::DataType::uint16));
}

TEST(PTPProperties, DescriptorCutAtEveryOffsetNeverReadsPast) {
  const Bytes full = desc(4, {0x90, 0x01, 0x30, 0x02, 2, 3, 0, 0x30, 0x02, 0x20, 0x03, 0x40, 0x06});
  for (std::size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    auto d = PTP::parsePropDesc(ByteView(full.data(), n));
    EXPECT_EQ(d.has_value(), n >= 9);
    if (d) {
      EXPECT_EQ(d->choices.size(), n < 12 ? 0u : (n - 12) / 2);
    }
  }
}

TEST(PTPProperties, EncodingAndDisplayTexts) {
  EXPECT_EQ(PTP::encodeValue(-1, PTP::DataType::int16), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(PTP::encodeValue(300, PTP::DataType::uint8), (Bytes{0x2C}));
  EXPECT_EQ(PTP::encodeValue(-300, PTP::DataType::int16), (Bytes{0xD4, 0xFE}));
  struct Case {
    TetherProperty property;
    std::int64_t raw;
    const char* text;
  };
  const Case cases[] = {
      {TetherProperty::iso, 400, "ISO 400"},
      {TetherProperty::aperture, 560, "f/5.6"},
      {TetherProperty::aperture, 800, "f/8"},
      {TetherProperty::shutterSpeed, 40, "1/250 s"},
      {TetherProperty::shutterSpeed, 10000, "1 s"},
      {TetherProperty::shutterSpeed, 20000, "2 s"},
      {TetherProperty::shutterSpeed, 25000, "2.5 s"},
      {TetherProperty::shutterSpeed, 0, "\u2014"},
      {TetherProperty::shutterSpeed, 4294967295, "Bulb"},
      {TetherProperty::exposureCompensation, 0, "0 EV"},
      {TetherProperty::exposureCompensation, 700, "+0.7 EV"},
      {TetherProperty::exposureCompensation, -1300, "-1.3 EV"},
      {TetherProperty::whiteBalance, 2, "Auto"},
      {TetherProperty::whiteBalance, 7, "Flash"},
      {TetherProperty::whiteBalance, 9, "0x0009"},
      {TetherProperty::focusMode, 3, "Macro"},
      {TetherProperty::focusMode, 0x8010, "0x8010"},
      {TetherProperty::battery, 80, "80%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PTP::display(c.property, c.raw), c.text);
  }
}

TEST(PTPProperties, StateAndTheMapping) {
  const PTP::PropDesc battery{0x5001, PTP::DataType::uint8, true, 80, {}};
  EXPECT_FALSE(PTP::state(battery, TetherProperty::battery).isWritable);
  const PTP::PropDesc iso{0x500F, PTP::DataType::uint16, true, 400, {200, 400}};
  const PropertyState s = PTP::state(iso, TetherProperty::iso);
  EXPECT_TRUE(s.isWritable);
  EXPECT_EQ(s.current, (PropertyValue{400, "ISO 400"}));
  EXPECT_EQ(s.choices, (std::vector<PropertyValue>{{200, "ISO 200"}, {400, "ISO 400"}}));
  EXPECT_EQ(PTP::Prop::code(TetherProperty::shutterSpeed), 0x500D);
  EXPECT_EQ(PTP::dataType(TetherProperty::exposureCompensation), PTP::DataType::int16);
  EXPECT_EQ(PTP::dataType(TetherProperty::battery), PTP::DataType::uint8);
}

TEST(PTPBytes, ReadsAreBoundsCheckedAndHexHasOneForm) {
  const Bytes b{0x0A, 0xFF, 0x01};
  EXPECT_EQ(leU16(b, 0), 0xFF0A);
  EXPECT_THROW(leU16(b, 2), std::out_of_range);
  EXPECT_THROW(leU32(b, 0), std::out_of_range);
  EXPECT_THROW(leU16(b, std::size_t(-1)), std::out_of_range);
  EXPECT_EQ(hexBytes(ByteView(b.data(), 2), {.limit = 48}), "0A FF");
  EXPECT_EQ(hexBytes(Bytes(50, 0xAB), {.limit = 48}).substr(141), "AB \u2026");
  EXPECT_EQ(hexBytes(b, {.upper = false, .separator = ""}), "0aff01");
  EXPECT_EQ(hexBytes(Bytes{}), "");
  EXPECT_EQ(hexLower(0x2005), "0x2005");
  EXPECT_EQ(hexLower(0xA00B), "0xa00b");
  EXPECT_EQ(hex4(9), "0x0009");
  EXPECT_EQ(hexUpper(0x7), "0x7");
}

TEST(PTPBytes, UTF16ConversionNeverFails) {
  const std::uint16_t lone[] = {'A', 0xD800, 'B', 0xDC00};
  EXPECT_EQ(utf8FromUTF16(lone), "A\uFFFDB\uFFFD");
  const std::uint16_t pair[] = {0xD83D, 0xDCF7};
  EXPECT_EQ(utf8FromUTF16(pair), "\U0001F4F7");
  EXPECT_EQ(utf16FromUTF8("\U0001F4F7"), (std::vector<std::uint16_t>{0xD83D, 0xDCF7}));
  EXPECT_EQ(utf16FromUTF8("a\xFF"), (std::vector<std::uint16_t>{'a', 0xFFFD}));
}

}  // namespace
}  // namespace zelto
