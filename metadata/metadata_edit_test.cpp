/*
 * Pins down how a MetadataEdit changes a DescriptiveMetadata and how it is written to and read
 * from JSON. The tests fill in an edit field by field, apply it to a small record and compare what
 * comes back, so one edit can be varied and applied again to the same starting record. Keyword
 * rules sit in a table of cases. The JSON test covers the exact output, a round trip, extras that
 * are tolerated and inputs that must throw.
 */
#include "metadata/metadata_edit.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

using List = std::vector<std::string>;

DescriptiveMetadata withKeywords(List keywords) {
  DescriptiveMetadata d;
  d.keywords = std::move(keywords);
  return d;
}

TEST(MetadataEdit, EmptyEditLeavesEverythingIncludingUnnormalisedKeywords) {
  DescriptiveMetadata d = withKeywords({" a ", "A"});
  // A text field beside the keywords lets the whole-record comparison below notice a change there
  // too.
  d.title = "t";
  MetadataEdit empty;
  EXPECT_TRUE(empty.isEmpty());
  // Normalising would merge " a " and "A" into one keyword, so this shows that an empty edit skips
  // that step.
  EXPECT_EQ(empty.apply(d).keywords, (List{" a ", "A"}));
  EXPECT_EQ(empty.apply(d), d);
}

TEST(MetadataEdit, KeywordsClearRemoveThenAppend) {
  struct Case {
    const char* name;
    List before;
    bool clear;
    List remove, append, after;
  };
  // Removal comes before appending, and duplicates fold to the first spelling. In "remove and
  // append" the stored "Sea" goes first, so the appended "sea" survives; the other order would
  // remove both. Removing "Animals" takes the paths below it, while "Dog" does not match
  // "Animals|Dog".
  const Case cases[] = {
      {"append keeps first forms", {"Travel", " travel "}, false, {}, {"TRAVEL", "Sea"}, {"Travel", "Sea"}},
      {"clear alone", {"a", "b"}, true, {}, {}, {}},
      {"clear then append", {"a"}, true, {}, {"Animals | Dog"}, {"Animals|Dog"}},
      {"remove below", {"Animals|Dog", "Travel", "animals"}, false, {"Animals"}, {}, {"Travel"}},
      {"remove leaf name only", {"Animals|Dog"}, false, {"Dog"}, {}, {"Animals|Dog"}},
      {"remove and append", {"Sea", "Sun"}, false, {"Sea"}, {"sea"}, {"Sun", "sea"}},
      {"blank removal normalises", {" x ", "X"}, false, {"  "}, {}, {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetadataEdit e;
    e.clearKeywords = c.clear;
    e.removeKeywords = c.remove;
    e.appendKeywords = c.append;
    // Holds for a removal list of blanks too, which is why the last case still normalises.
    EXPECT_FALSE(e.isEmpty());
    EXPECT_EQ(e.apply(withKeywords(c.before)).keywords, c.after);
  }
}

TEST(MetadataEdit, TextChangesAndCreator) {
  DescriptiveMetadata d;
  d.creators = {"X", "Y"};
  d.title = "Old";
  MetadataEdit e;
  // The one creator text replaces the whole list; setting "" and clearing both leave it empty.
  e.creator = TextChange::set("Ann");
  EXPECT_EQ(e.apply(d).creators, List{"Ann"});
  e.creator = TextChange::set("");
  EXPECT_TRUE(e.apply(d).creators.empty());
  e.creator = TextChange::clear();
  EXPECT_TRUE(e.apply(d).creators.empty());
  e.creator.reset();
  EXPECT_EQ(e.apply(d).creators, (List{"X", "Y"}));

  // For a title, unlike the creator, an empty text and no value stay different results.
  e.title = TextChange::set("");
  const DescriptiveMetadata setEmpty = e.apply(d);
  EXPECT_EQ(setEmpty.title, "");
  e.title = TextChange::clear();
  const DescriptiveMetadata cleared = e.apply(d);
  EXPECT_EQ(cleared.title, std::nullopt);
  EXPECT_NE(setEmpty, cleared);
  e.title = TextChange::set("  spaced ");
  EXPECT_EQ(e.apply(d).title, "  spaced ");
  EXPECT_NE(TextChange::set(""), TextChange::clear());
  // The composed and the decomposed "é" must compare equal although their bytes differ.
  EXPECT_EQ(TextChange::set("Caf\u00E9"), TextChange::set("Cafe\u0301"));
}

TEST(MetadataEdit, JsonForm) {
  MetadataEdit e;
  e.location = TextChange::clear();
  EXPECT_FALSE(e.isEmpty());
  // Absent changes write no key, but the three keyword members appear even when empty or false.
  EXPECT_EQ(dumpJSON(Json(e)),
            R"({"appendKeywords":[],"clearKeywords":false,"location":{"clear":{}},"removeKeywords":[]})");
  e.title = TextChange::set("");
  e.appendKeywords = {"{year}"};
  EXPECT_EQ(Json(e).get<MetadataEdit>(), e);
  EXPECT_EQ(Json(e)["title"], parseJSON(R"({"set":{"_0":""}})"));

  const auto decode = [](std::string_view text) { return parseJSON(text).get<MetadataEdit>(); };
  const std::string keys = R"("clearKeywords":false,"removeKeywords":[],"appendKeywords":[])";
  // A null change reads as absent, and unknown keys inside "set" or "clear" are ignored.
  EXPECT_EQ(decode("{\"title\":null," + keys + "}").title, std::nullopt);
  EXPECT_EQ(decode(R"({"title":{"set":{"_0":"x"},"other":1},)" + keys + "}").title, TextChange::set("x"));
  EXPECT_EQ(decode(R"({"title":{"clear":{"ignored":1}},)" + keys + "}").title, TextChange::clear());
  // Two known keys, none, and only an unknown one must all fail alike.
  for (const char* change : {R"({"set":{"_0":"x"},"clear":{}})", R"({})", R"({"other":{}})"}) {
    SCOPED_TRACE(change);
    try {
      decode(std::string("{\"title\":") + change + "," + keys + "}");
      // Without this, a decode that wrongly succeeds would pass unnoticed.
      ADD_FAILURE() << "decoded";
    } catch (const JsonError& error) {
      EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
  }
  // In order: a missing member, a number for a boolean, a number for a text, and a bare text where
  // the nested object belongs.
  for (const std::string& bad : {std::string(R"({"removeKeywords":[],"appendKeywords":[]})"),
                                std::string(R"({"clearKeywords":1,"removeKeywords":[],"appendKeywords":[]})"),
                                std::string(R"({"title":{"set":{"_0":1}},)") + keys + "}",
                                std::string(R"({"title":{"set":"x"},)") + keys + "}"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(decode(bad), JsonError);
  }
}

}  // namespace
}  // namespace zelto
