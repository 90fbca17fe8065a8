// Mutated stored recipes: each decodes or is refused with JsonError or
// RecipeError, and every recipe that decodes can be stored again.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "recipe/edit_recipe.h"
#include "recipe/json_reader.h"
#include "tests/support/mutation_fuzz.h"

namespace zelto {
namespace {

TEST(RecipeJsonFuzz, MutatedRecipesDecodeAndStoreAgainOrAreRefused) {
  EditRecipe full;
  full.exposure = 0.7f;
  const std::string seeds[] = {EditRecipe().encodedJSON(), full.encodedJSON(),
                               R"({"schemaVersion":1,"exposure":3.4028235e+38,"contrast":-1e-45})"};
  fuzz::run("recipe-json", {std::begin(seeds), std::end(seeds)}, 3000, [](const std::string& in) {
    EditRecipe r;
    try {
      r = EditRecipe::decodedJSON(in);
    } catch (const JsonError&) {
      return;
    } catch (const RecipeError&) {
      return;
    }
    const std::string stored = r.encodedJSON();  // a decoded recipe is always storable
    EXPECT_EQ(EditRecipe::decodedJSON(stored).encodedJSON(), stored);
  });
}

// Depth of the deepest container of `j` (a scalar is 0).
int jsonFuzzDepth(const Json& j) {
  int deepest = 0;
  if (j.is_structured())
    for (const Json& child : j) deepest = std::max(deepest, jsonFuzzDepth(child));
  return j.is_structured() ? deepest + 1 : 0;
}

// Empty when our value equals nlohmann's, else where they differ.
std::string jsonFuzzDifference(const JsonValue& ours, const Json& theirs, const std::string& at) {
  const auto differs = [&](const std::string& what) { return at + ": " + what; };
  switch (ours.type()) {
    case JsonValue::Type::null: return theirs.is_null() ? "" : differs("null");
    case JsonValue::Type::boolean:
      return theirs.is_boolean() && theirs.get<bool>() == ours.boolean() ? "" : differs("boolean");
    case JsonValue::Type::integer:
      if (theirs.is_number_integer() && !theirs.is_number_unsigned()) return theirs.get<std::int64_t>() == ours.integer() ? "" : differs("integer");
      if (theirs.is_number_unsigned()) return ours.integer() >= 0 && theirs.get<std::uint64_t>() == static_cast<std::uint64_t>(ours.integer()) ? "" : differs("integer");
      return differs("integer against " + theirs.dump());
    case JsonValue::Type::real:
      return theirs.is_number() && theirs.get<double>() == ours.number() ? "" : differs("number " + std::to_string(ours.number()));
    case JsonValue::Type::string:
      return theirs.is_string() && theirs.get_ref<const std::string&>() == ours.string() ? "" : differs("string");
    case JsonValue::Type::array: {
      if (!theirs.is_array() || theirs.size() != ours.size()) return differs("array");
      std::size_t i = 0;
      for (const JsonValue& v : ours) {
        if (std::string d = jsonFuzzDifference(v, theirs[i], at + "[" + std::to_string(i) + "]"); !d.empty()) return d;
        ++i;
      }
      return "";
    }
    case JsonValue::Type::object: {
      if (!theirs.is_object()) return differs("object");
      for (const JsonValue& member : ours) {  // a duplicated key reads as its last occurrence in both
        const auto it = theirs.find(std::string(member.key()));
        if (it == theirs.end()) return differs("member " + std::string(member.key()));
      }
      for (const auto& [key, value] : theirs.items()) {
        const JsonValue* mine = ours.find(key);
        if (!mine) return differs("member " + key);
        if (std::string d = jsonFuzzDifference(*mine, value, at + "." + key); !d.empty()) return d;
      }
      return "";
    }
  }
  return differs("type");
}

// Our reader and nlohmann accept and refuse the same texts and read the same
// values; the one refusal of ours alone is nesting beyond its depth bound.
TEST(JsonReaderFuzz, AgreesWithNlohmannOnEveryMutation) {
  EditRecipe full;
  full.exposure = 0.7f;
  const std::string seeds[] = {
      full.encodedJSON(),
      R"({"a":[1,-0,2.5e-3,1e308,-9223372036854775808,18446744073709551615,true,false,null],"b":{"c":"\u00e9\ud83d\ude00\n","c":"x"}})",
      R"([[[[{"k":[]}]]],"",{},0.1,-1.5E+2])",
  };
  fuzz::run("json-reader", {std::begin(seeds), std::end(seeds)}, 3000, [](const std::string& in) {
    std::optional<Json> theirs;
    try {
      theirs = parseJSON(in);
    } catch (const JsonError&) {
    }
    std::optional<JsonDocument> ours;
    std::string ourRefusal;
    try {
      ours = JsonDocument::parse(in);
    } catch (const JsonError& e) {
      ourRefusal = e.what();
    }
    if (!theirs) {
      EXPECT_FALSE(ours) << "accepted what nlohmann refuses";
      return;
    }
    if (!ours) {
      EXPECT_GT(jsonFuzzDepth(*theirs), JsonDocument::maxDepth) << "refused what nlohmann accepts: " << ourRefusal;
      return;
    }
    EXPECT_EQ(jsonFuzzDifference(ours->root(), *theirs, "$"), "");
  });
}

}  // namespace
}  // namespace zelto
