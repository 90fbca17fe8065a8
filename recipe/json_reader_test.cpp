/*
 * Checks the one-pass JSON reader against nlohmann, against the texts `JsonWriter` produces and at
 * its limits. One table of texts must be accepted or refused alike by both parsers, so nlohmann
 * serves as the reference and no expected result is written by hand. The other tests pin value
 * types, duplicate keys, float range and nesting depth, for documents parsed from text and for
 * those taken over from a nlohmann DOM.
 */
#include "recipe/json_reader.h"
#include "recipe/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace zelto {
namespace {

// The reader must accept exactly the texts a standard reader accepts.
TEST(JsonReader, AcceptsWhatNlohmannAccepts) {
  const std::string cases[] = {
      "{}", "[]", " \n{ \"a\" : [ 1 , -2.5e3 , true , false , null ] }\t", "\xEF\xBB\xBF{}",
      "0", "-0", "1E+2", "\"\"", "\"\\u00e9\\ud83d\\ude00\\n\"", "\"\xC3\xA9\xF0\x9F\x98\x80\"",
      "1e-400", "123456789012345678901234567890",
      // Malformed or truncated.
      "", " ", "{", "{\"a\"", "{\"a\":", "{\"a\":1,}", "[1,]", "[1 2]", "{\"a\" 1}", "{1:2}",
      "01", "1.", ".5", "-", "+1", "1e", "1e+", "0x10", "NaN", "Infinity", "tru", "nul", "{}x",
      "\"abc", "\"a\tb\"", "\"\\x\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"",
      "\"\xC3\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xFF\"", "'a'",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // The reference answer is taken before parsing, so either outcome of the parse can be compared
    // with it; a text that only one parser accepts fails in one of the two branches.
    bool nlohmannReads = Json::accept(text);
    try {
      JsonDocument doc = JsonDocument::parse(text);
      EXPECT_TRUE(nlohmannReads);
    } catch (const JsonError& e) {
      EXPECT_FALSE(nlohmannReads) << e.what();
      EXPECT_EQ(e.kase, JsonError::Case::malformed);
    }
  }
}

TEST(JsonReader, ValuesKeysAndStrings) {
  std::string text =
      R"({"n":-12,"big":123456789012345678901234567890,"tiny":-1e-400,"f":0.1,"s":"a\"\u00e9\ud83d\ude00",)"
      R"("l":[1,{"x":[]},3],"dup":1,"dup":"last","z":null})";
  JsonDocument doc = JsonDocument::parse(text);
  const JsonValue& root = doc.root();
  ASSERT_TRUE(root.isObject());
  // Both "dup" members count towards the size, which makes nine; `find` below returns the later
  // one.
  EXPECT_EQ(root.size(), 9u);
  EXPECT_TRUE(root.find("n")->isInteger());
  EXPECT_EQ(root.find("n")->integer(), -12);
  // Too large for a 64-bit integer, so the value is kept as a double instead of being refused.
  EXPECT_EQ(root.find("big")->type(), JsonValue::Type::real);
  EXPECT_DOUBLE_EQ(root.find("big")->number(), 1.2345678901234568e29);
  // Underflow reads as zero, while overflow, as in 1e400 below, is an error.
  EXPECT_EQ(root.find("tiny")->number(), 0);
  EXPECT_EQ(root.find("f")->number(), 0.1);
  EXPECT_EQ(root.find("s")->string(), "a\"\u00e9\U0001F600");
  const JsonValue& list = *root.find("l");
  ASSERT_EQ(list.size(), 3u);
  std::vector<double> numbers;
  for (const JsonValue& v : list) {
    if (v.isNumber()) numbers.push_back(v.number());
  }
  EXPECT_EQ(numbers, (std::vector<double>{1, 3}));
  EXPECT_EQ(root.find("dup")->string(), "last");
  EXPECT_TRUE(root.find("z")->isNull());
  EXPECT_EQ(root.find("missing"), nullptr);
  EXPECT_EQ(list.find("x"), nullptr);  // not an object
  EXPECT_THROW(JsonDocument::parse("1e400"), JsonError);
}

TEST(JsonReader, EveryFloatTheWriterWritesReadsBack) {
  constexpr float kMax = std::numeric_limits<float>::max();
  // The largest float, its neighbour and the smallest normal and subnormal values are where a text
  // that passes through double is most likely to miss the original float.
  for (float f : {kMax, -kMax, std::nextafter(kMax, 0.0f), std::numeric_limits<float>::denorm_min(),
                  std::numeric_limits<float>::min(), 0.1f, -123456.78f}) {
    JsonWriter w;
    w.beginObject();
    w.key("v");
    w.number(f);
    w.endObject();
    SCOPED_TRACE(std::string(w.text()));
    JsonDocument doc = JsonDocument::parse(w.text());
    EXPECT_EQ(recipe_json::requiredFloat(doc.root(), "v"), f);
  }
  // Beyond the float range (where it no longer rounds to the largest
  // float) is still refused.
  EXPECT_THROW(recipe_json::requiredFloat(JsonDocument::parse(R"({"v":3.4028236e+38})").root(), "v"), JsonError);
  EXPECT_THROW(recipe_json::requiredFloat(JsonDocument::parse(R"({"v":-1e39})").root(), "v"), JsonError);
}

TEST(JsonReader, NestingIsBounded) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The limit is inclusive: `maxDepth` levels pass and one more fails. A million brackets must end
  // in a JsonError too, not in an exhausted stack.
  EXPECT_NO_THROW(JsonDocument::parse(nested(JsonDocument::maxDepth)));
  EXPECT_THROW(JsonDocument::parse(nested(JsonDocument::maxDepth + 1)), JsonError);
  EXPECT_THROW(JsonDocument::parse(nested(1000000)), JsonError);
  // A caller's own bound: readers of small answers from outside allow less.
  EXPECT_NO_THROW(JsonDocument::parse(nested(8), 8));
  EXPECT_THROW(JsonDocument::parse(nested(9), 8), JsonError);
  // Objects and arrays count alike: two objects and two arrays make four levels, one over the
  // bound of 3.
  EXPECT_THROW(JsonDocument::parse(R"({"a":{"b":[[1]]}})", 3), JsonError);
  // A nlohmann document of any depth is refused the same way.
  Json deep = Json::array();
  // Each pass wraps the previous array in a new one, giving 5001 levels in the end.
  for (int i = 0; i < 5000; ++i) deep = Json::array({std::move(deep)});
  EXPECT_THROW(JsonDocument::fromJson(deep), JsonError);
}

TEST(JsonReader, TakesOverNlohmannDocuments) {
  Json j = {{"a", {1, -2, 2.5, true, nullptr, "x"}}, {"u", 18446744073709551615ULL}, {"nan", NAN}};
  JsonDocument doc = JsonDocument::fromJson(j);
  const JsonValue& a = *doc.root().find("a");
  ASSERT_EQ(a.size(), 6u);
  std::string types;
  for (const JsonValue& v : a) types += std::to_string(static_cast<int>(v.type()));
  // One digit per element, the numeric value of its type: 1 and -2 give 2, 2.5 gives 3, true 1,
  // null 0 and "x" 4. Reordering `JsonValue::Type` breaks this string.
  EXPECT_EQ(types, "223104");
  // 2^64 - 1 does not fit a signed 64-bit integer, so it is taken over as a double.
  EXPECT_EQ(doc.root().find("u")->type(), JsonValue::Type::real);
  // A NaN held in memory is refused by the float reads, not taken as absent.
  EXPECT_THROW(recipe_json::readFloat(doc.root(), "nan", 0), JsonError);
}

}  // namespace
}  // namespace zelto
