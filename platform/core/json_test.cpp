#include "platform/core/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>

namespace zelto {
namespace {

TEST(JsonFloat, WritesShortestRoundTripForm) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.1f, "0.1"},     {1.0f, "1.0"},         {-0.5f, "-0.5"},  {100.0f, "100.0"},
      {0.3f, "0.3"},     {3.4028235e38f, "3.4028235e+38"}, {1e-7f, "1e-07"},
      {2.2f, "2.2"},     {6500.0f, "6500.0"},   {0.0f, "0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = dumpJSON(jsonFloat(c.value));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(static_cast<float>(parseJSON(text).get<double>()), c.value);
  }
}

TEST(JsonFloat, EveryFloatOfASweepRoundTrips) {
  // Walk bit patterns across the whole positive range.
  for (std::uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 0x00012345u) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    float back = static_cast<float>(parseJSON(dumpJSON(jsonFloat(f))).get<double>());
    ASSERT_EQ(back, f) << bits;
  }
}

TEST(JsonFloat, IsLocaleFree) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale here";
  EXPECT_EQ(dumpJSON(jsonFloat(2.8f)), "2.8");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(JsonFloat, RefusesNonFinite) {
  for (float f : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()}) {
    EXPECT_THROW(jsonFloat(f), JsonError);
  }
}

TEST(DumpJSON, SortsKeysCompactly) {
  Json j = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", "x"}}}};
  EXPECT_EQ(dumpJSON(j), R"({"alpha":{"a":"x","b":true},"zeta":1})");
}

TEST(ParseJSON, MalformedTextThrowsWithOffset) {
  for (std::string_view bad : {"", "{", "{\"a\":", "[1,2", "{\"a\" 1}", "nul", "[1e400]"}) {
    SCOPED_TRACE(bad);
    try {
      (void)parseJSON(bad);
      ADD_FAILURE() << "parsed";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.kase, JsonError::Case::malformed);
      EXPECT_NE(std::string(e.what()).find("malformed"), std::string::npos) << e.what();
    }
  }
}

TEST(TypedReads, AbsentNullAndWrongTypes) {
  Json o = parseJSON(R"({"b":true,"d":2.5,"i":3,"f":2.0,"s":"x","n":null,"big":1e300})");
  EXPECT_TRUE(readBool(o, "b", false));
  EXPECT_TRUE(readBool(o, "missing", true));
  EXPECT_TRUE(readBool(o, "n", true));  // null reads as absent
  EXPECT_DOUBLE_EQ(readDouble(o, "d", 0), 2.5);
  EXPECT_EQ(readInt(o, "i", 0), 3);
  EXPECT_EQ(readInt(o, "f", 0), 2);
  EXPECT_EQ(readString(o, "s", ""), "x");
  EXPECT_EQ(readString(o, "missing", "dflt"), "dflt");

  struct Bad {
    std::function<void()> read;
    const char* key;
  };
  const Bad bad[] = {
      {[&] { (void)readBool(o, "s", false); }, "s"},
      {[&] { (void)readDouble(o, "s", 0); }, "s"},
      {[&] { (void)readInt(o, "d", 0); }, "d"},
      {[&] { (void)readString(o, "i", ""); }, "i"},
      {[&] { (void)readFloat(o, "big", 0); }, "big"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.key);
    try {
      b.read();
      ADD_FAILURE() << "read";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.kase, JsonError::Case::wrongType);
      EXPECT_EQ(e.key, b.key);
    }
  }
}

TEST(RequiredReads, MissingNullAndUnsignedRange) {
  Json o = parseJSON(R"({"u":18446744073709551615,"neg":-1,"n":null,"d":1.5})");
  EXPECT_EQ(requireUInt64(o, "u"), 18446744073709551615ULL);
  EXPECT_EQ(requireUInt64(Json{{"s", std::int64_t{7}}}, "s"), 7u);
  EXPECT_DOUBLE_EQ(requireDouble(o, "d"), 1.5);
  for (const char* key : {"missing", "n"}) {
    SCOPED_TRACE(key);
    try {
      (void)requireInt(o, key);
      ADD_FAILURE() << "read";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.kase, JsonError::Case::missingKey);
      EXPECT_EQ(e.key, key);
    }
  }
  EXPECT_THROW((void)requireUInt64(o, "neg"), JsonError);
  EXPECT_THROW((void)requireUInt64(o, "d"), JsonError);
}

}  // namespace
}  // namespace zelto
