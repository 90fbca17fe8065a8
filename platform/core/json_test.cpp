/*
 * Checks the JSON writers, the parser and the typed readers of json.h against each other. The
 * float tests send values through jsonFloat and dumpJSON, then read the text back with parseJSON
 * and compare. The later tests parse small literals and check what the typed reads return or which
 * JsonError they throw. The numeric locale is process-wide state, which one test changes and then
 * puts back.
 */
#include "platform/core/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <limits>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

TEST(JsonFloat, WritesShortestRoundTripForm) {
  struct Case {
    float value;
    const char* text;
  };
  // Texts are compared byte for byte: a whole value keeps its ".0", and an exponent has a sign and
  // at least two digits, as in 1e-07.
  const Case cases[] = {
      {0.1f, "0.1"},     {1.0f, "1.0"},         {-0.5f, "-0.5"},  {100.0f, "100.0"},
      {0.3f, "0.3"},     {3.4028235e38f, "3.4028235e+38"}, {1e-7f, "1e-07"},
      {2.2f, "2.2"},     {6500.0f, "6500.0"},   {0.0f, "0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = dumpJSON(jsonFloat(c.value));
    EXPECT_EQ(text, c.text);
    // The parsed double nearest to 0.1 differs from 0.1f widened to double, so equality holds only
    // after narrowing.
    EXPECT_EQ(static_cast<float>(parseJSON(text).get<double>()), c.value);
  }
}

// The sweep starts at the smallest normal float and stops before the bit pattern of infinity. The
// odd step varies the low mantissa bits as well as the exponent, giving about 28,600 values.
TEST(JsonFloat, EveryFloatOfASweepRoundTrips) {
  // Walk bit patterns across the whole positive range.
  for (std::uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 0x00012345u) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    float back = static_cast<float>(parseJSON(dumpJSON(jsonFloat(f))).get<double>());
    ASSERT_EQ(back, f) << bits;
  }
}

// A German locale (decimal comma) for this process: the installed one, or
// one compiled with localedef into `dir` and found through LOCPATH. Fresh
// machines and CI have none generated.
bool useGermanNumbers(const std::filesystem::path& dir, std::optional<ScopedEnv>& locpath) {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() +
                              "' >/dev/null 2>&1";
  // A nonzero exit status counts as failure only when the locale directory is missing too, since
  // localedef can report warnings and still write its output.
  if (std::system(command.c_str()) != 0 && !std::filesystem::exists(dir / "de_DE.UTF-8")) {
    return false;
  }
  // The caller owns the optional, so the setting outlives this function; it must be in place
  // before setlocale searches again.
  locpath.emplace("LOCPATH", dir.c_str());
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(JsonFloat, IsLocaleFree) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  const std::string saved = old ? old : "C";
  TempDir dir;
  std::optional<ScopedEnv> locpath;
  ASSERT_TRUE(useGermanNumbers(dir.path(), locpath)) << "localedef (Debian's locales) is needed";
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 2.8);
  ASSERT_STREQ(printed, "2,8");  // the trap is armed
  EXPECT_EQ(dumpJSON(jsonFloat(2.8f)), "2.8");
  EXPECT_EQ(parseJSON("2.8").get<double>(), 2.8);
  EXPECT_EQ(readFloat(parseJSON(R"({"v":2.8})"), "v", 0), 2.8f);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(JsonFloat, TheLargestFloatsReadBack) {
  constexpr float kMax = std::numeric_limits<float>::max();
  // The shortest text of the largest float, 3.4028235e+38, parses to a double slightly above that
  // float, so a range check on the unrounded double would refuse it. 3.4028236e+38 lies past the
  // rounding midpoint and must throw.
  for (float f : {kMax, -kMax, std::nextafter(kMax, 0.0f)}) {
    const Json j = parseJSON("{\"v\":" + dumpJSON(jsonFloat(f)) + "}");
    EXPECT_EQ(readFloat(j, "v", 0), f);
  }
  EXPECT_THROW(readFloat(parseJSON(R"({"v":3.4028236e+38})"), "v", 0), JsonError);
}

TEST(JsonFloat, RefusesNonFinite) {
  for (float f : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()}) {
    EXPECT_THROW(jsonFloat(f), JsonError);
  }
}

TEST(DumpJSON, SortsKeysCompactly) {
  // Keys go in unsorted at both levels, so nested objects are checked too.
  Json j = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", "x"}}}};
  EXPECT_EQ(dumpJSON(j), R"({"alpha":{"a":"x","b":true},"zeta":1})");
}

// The sv suffix keeps the bytes after a NUL; as a plain C string, "0.1\0garbage" would shrink to a
// valid 0.1. [1e400] is grammatical but too large for a double.
TEST(ParseJSON, MalformedTextThrowsWithOffset) {
  using namespace std::string_view_literals;
  // A NUL byte ends nlohmann's reading early: what follows it must not be ignored.
  for (std::string_view bad : {""sv, "{"sv, "{\"a\":"sv, "[1,2"sv, "{\"a\" 1}"sv, "nul"sv, "[1e400]"sv,
                               "0.1\0garbage"sv, "{\"a\":1}\0"sv, "[\"a\0b\"]"sv, "\0"sv}) {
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
  // 2.0 reads as an integer because its value is whole; 2.5 is refused below.
  EXPECT_EQ(readInt(o, "f", 0), 2);
  EXPECT_EQ(readString(o, "s", ""), "x");
  EXPECT_EQ(readString(o, "missing", "dflt"), "dflt");

  struct Bad {
    std::function<void()> read;
    const char* key;
  };
  // The "big" entry is a finite double beyond float range, and it reports wrongType like a real
  // type mismatch.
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
  // This is 2^64 − 1; a detour through double would round it to 2^64.
  EXPECT_EQ(requireUInt64(o, "u"), 18446744073709551615ULL);
  // A Json built from int64_t holds a signed number, while the parser stores non-negative integers
  // as unsigned; both must be accepted.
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
  // A bare cast would turn -1 into 2^64 − 1 and 1.5 into 1.
  EXPECT_THROW((void)requireUInt64(o, "neg"), JsonError);
  EXPECT_THROW((void)requireUInt64(o, "d"), JsonError);
}

}  // namespace
}  // namespace zelto
