// telemetry/json_value_test.cpp
#include "telemetry/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelto {
namespace {

TEST(JSONValue, ReadsEachNumberAndLiteralAsItsKind) {
  struct Case {
    const char* json;
    JSONValue expected;
  };
  const Case cases[] = {
      {"null", nullptr},
      {"true", true},
      {"1", 1},
      {"2.0", 2},
      {"1e3", 1000},
      {"-0.0", 0},
      {"2.5", 2.5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"18446744073709551615", 18446744073709551615.0},
      {"9.3e18", 9.3e18},
      {"\"true\"", "true"},
      {"[]", JSONArray{}},
      {"{}", JSONObject{}},
      {R"([1,"a",{"k":[true,null]}])", JSONArray{1, "a", JSONObject{{"k", JSONArray{true, nullptr}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const JSONValue read = fromJson(parseJSON(c.json));
    EXPECT_EQ(read, c.expected);
    EXPECT_EQ(read.kind(), c.expected.kind());
  }
}

TEST(JSONValue, WritesNonFiniteDoublesAsZeroThatReadsBackAsInt) {
  for (double d : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    const Json written = toJson(JSONValue(d));
    EXPECT_EQ(dumpJSON(written), "0");
    EXPECT_EQ(fromJson(parseJSON(dumpJSON(written))), JSONValue(0));
  }
  EXPECT_EQ(fromJson(toJson(JSONValue(2.0))), JSONValue(2));
  EXPECT_EQ(fromJson(toJson(JSONValue(2.5))), JSONValue(2.5));
}

TEST(JSONValue, EqualityIsStrictByKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    JSONValue a, b;
    bool equal;
  };
  const Case cases[] = {
      {1, 1.0, false},
      {true, 1, false},
      {nan, nan, false},
      {0.0, -0.0, true},
      {nullptr, nullptr, true},
      {"a", "a", true},
      {JSONArray{1, 2}, JSONArray{2, 1}, false},
      {JSONObject{{"a", 1}, {"b", "x"}}, JSONObject{{"b", "x"}, {"a", 1}}, true},
      {JSONObject{{"a", 1}}, JSONObject{{"a", 1}, {"b", nullptr}}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal);
  }
}

TEST(TelemetryEvent, RoundTripsAndRequiresEveryMember) {
  const TimePoint when = *parseISO8601("2025-03-01T09:30:00.250Z");
  const TelemetryEvent event{"3f2504e0-4f89-41d3-9a0c-0305e82c3301", "launch", {{"ms", 12.5}}, when};
  const Json j = toJson(event, EventDateForm::milliseconds);
  EXPECT_EQ(j["id"], "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
  TelemetryEvent back = eventFromJson(j);
  EXPECT_EQ(back.timestamp, when);
  EXPECT_EQ(back.properties, event.properties);

  // Whole seconds in the file: the fraction is gone and the events differ.
  const TelemetryEvent truncated = eventFromJson(toJson(back, EventDateForm::wholeSeconds));
  EXPECT_EQ(truncated.timestamp, *parseISO8601("2025-03-01T09:30:00Z"));
  EXPECT_NE(truncated, back);

  for (const char* broken : {R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","name":"a","timestamp":"2025-03-01T09:30:00Z"})",
                             R"({"id":"nope","name":"a","properties":{},"timestamp":"2025-03-01T09:30:00Z"})",
                             R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","name":1,"properties":{},"timestamp":"2025-03-01T09:30:00Z"})",
                             R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","name":"a","properties":{},"timestamp":"yesterday"})",
                             R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","name":"a","properties":[],"timestamp":"2025-03-01T09:30:00Z"})"}) {
    SCOPED_TRACE(broken);
    EXPECT_THROW(eventFromJson(parseJSON(broken)), JsonError);
  }
}

}  // namespace
}  // namespace zelto
