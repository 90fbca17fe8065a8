/*
 * Checks keyword and descriptive metadata rules on small literal inputs, with no file or catalog
 * involved. The keyword tests start with splitting and normalising one keyword and go on to list
 * operations whose results are in that normalised form. The metadata tests cover merging,
 * equality, the joined creator text and JSON, where an absent field and an empty one must stay
 * distinct.
 */
#include "metadata/descriptive_metadata.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

using List = std::vector<std::string>;

TEST(Keywords, ComponentsAndNormalisedForms) {
  struct Case { const char* keyword; std::optional<std::string> normalised; };
  // Text is split at "|", each part is trimmed and empty parts vanish; with no part left there is
  // no keyword. Commas, slashes and inner blanks stay, while a no-break or zero-width space at an
  // end is trimmed.
  const Case cases[] = {
      {"", std::nullopt},          {"|", std::nullopt},
      {"||", std::nullopt},        {" | ", std::nullopt},
      {" Animals | Dog ", "Animals|Dog"}, {"Animals||Dog", "Animals|Dog"},
      {"Animals| |Dog", "Animals|Dog"},   {"Red, White", "Red, White"},
      {"\u00A0Caf\u00E9\u200B|\tBar\u3000", "Caf\u00E9|Bar"},
      {"a/b>c", "a/b>c"},          {"In  ner\tTab", "In  ner\tTab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(Keywords::normalizedKeyword(c.keyword), c.normalised);
  }
  EXPECT_EQ(Keywords::components(" A |B| C "), (List{"A", "B", "C"}));
  EXPECT_EQ(Keywords::joined({" a", "b "}), " a|b ");
}

TEST(Keywords, NormalisedListKeepsFirstFormsInOrder) {
  // Duplicates are found on the normalised form, ignoring case: "TRAVEL|" becomes "TRAVEL" and
  // matches the earlier "Travel".
  EXPECT_EQ(Keywords::normalized({"Travel", "travel", "TRAVEL|", "Animals|Dog", "animals | dog", "", "|"}),
            (List{"Travel", "Animals|Dog"}));
  // Decomposed and precomposed accents, and the dotted capital I whose full
  // lower-case mapping is two code points, are the same keyword.
  EXPECT_EQ(Keywords::normalized({"Caf\u00E9", "CAFE\u0301", "\u0130stanbul", "i\u0307stanbul"}),
            (List{"Caf\u00E9", "\u0130stanbul"}));
}

TEST(Keywords, RemovingTakesEverythingBelow) {
  // Whole levels from the root must match: "Animalsfarm" merely shares letters and "Pets|Animals"
  // has another root, so both stay.
  EXPECT_EQ(Keywords::removing({"animals"}, {"Animals|Dog", "Animals", "Pets|Animals", "Animalsfarm"}),
            (List{"Pets|Animals", "Animalsfarm"}));
  EXPECT_EQ(Keywords::removing({"Animals|Dog"}, {"Animals", "Animals|Dog|Puppy", "Animals|Cat"}),
            (List{"Animals", "Animals|Cat"}));
  // A blank request removes nothing, yet the result is still normalised, so " A " goes as a
  // duplicate of "a".
  EXPECT_EQ(Keywords::removing({"  "}, {"a", " A ", "b"}), (List{"a", "b"}));
  EXPECT_EQ(Keywords::adding({"x", "A"}, {"a", "b"}), (List{"a", "b", "x"}));
}

TEST(Keywords, LeavesHierarchicalAndCombining) {
  const List list{"Places|France|Paris", "Paris", "Cats"};
  EXPECT_EQ(Keywords::leaves(list), (List{"Paris", "Cats"}));
  EXPECT_EQ(Keywords::hierarchical(list), (List{"Places|France|Paris"}));
  // Dog and cat each name a level of a hierarchical keyword and are absorbed; Travel matches none
  // and follows the hierarchical ones.
  EXPECT_EQ(Keywords::combining({"Dog", "Travel", "cat", "Cat"}, {"Animals|Dog", "Animals|Cat|Kitten"}),
            (List{"Animals|Dog", "Animals|Cat|Kitten", "Travel"}));
  // A flat keyword naming an intermediate level is no keyword of its own; one
  // holding "|" never matches a single level.
  EXPECT_EQ(Keywords::combining({"France", "a|b", "Places|France|Paris"}, {"Places|France|Paris"}),
            (List{"Places|France|Paris", "a|b"}));
}

TEST(Keywords, SortedIgnoresCaseAndComparesNumbersByValue) {
  // Compared as text, "img10" would precede "Img2" because 1 sorts before 2; by value, 2 precedes
  // 10.
  const List s = Keywords::sorted({"img10", "Img2", "beta", "Alpha", "alpha"});
  EXPECT_EQ(s, (List{"Alpha", "alpha", "beta", "Img2", "img10"}));
}

TEST(DescriptiveMetadata, MergingLetsNonEmptyFieldsOfTheArgumentWin) {
  DescriptiveMetadata file;
  file.title = "Old";
  file.caption = "Caption";
  file.creators = {"A", "C"};
  file.keywords = {"k"};
  DescriptiveMetadata sidecar;
  sidecar.title = "";
  // A non-empty list replaces the other list as a whole: A and C are not joined with B.
  sidecar.creators = {"B"};
  DescriptiveMetadata merged = file.merging(sidecar);
  EXPECT_EQ(merged.title, "Old");
  EXPECT_EQ(merged.caption, "Caption");
  EXPECT_EQ(merged.creators, (List{"B"}));
  EXPECT_EQ(merged.keywords, (List{"k"}));
  sidecar.title = " ";
  EXPECT_EQ(file.merging(sidecar).title, " ");
}

TEST(DescriptiveMetadata, AbsentAndEmptyDifferAndAccentsCompareCanonically) {
  DescriptiveMetadata a, b;
  a.title = "";
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.isEmpty());
  EXPECT_TRUE(b.isEmpty());
  a.title = "Caf\u00E9";
  b.title = "Cafe\u0301";
  EXPECT_EQ(a, b);
  b.title = "cafe\u0301";
  EXPECT_NE(a, b);
}

TEST(DescriptiveMetadata, CreatorJoinsAndSetsOneEntry) {
  DescriptiveMetadata d;
  EXPECT_EQ(d.creator(), std::nullopt);
  d.creators = {"Ann", "Bo"};
  EXPECT_EQ(d.creator(), "Ann, Bo");
  // The text is stored as one entry and not split at the comma.
  d.setCreator("Ann, Bo");
  EXPECT_EQ(d.creators, (List{"Ann, Bo"}));
  d.setCreator("");
  EXPECT_TRUE(d.creators.empty());
}

TEST(DescriptiveMetadata, JsonRoundTripAndRequiredLists) {
  DescriptiveMetadata d;
  d.title = "";
  d.city = "Rome";
  d.keywords = {"a|b"};
  const Json j = d;
  // Absent fields are omitted, but empty lists are written because decoding requires both.
  EXPECT_EQ(dumpJSON(j), R"({"city":"Rome","creators":[],"keywords":["a|b"],"title":""})");
  EXPECT_EQ(j.get<DescriptiveMetadata>(), d);

  const auto decode = [](std::string_view text) { return parseJSON(text).get<DescriptiveMetadata>(); };
  EXPECT_EQ(decode(R"({"title":null,"creators":[],"keywords":[],"other":1})").title, std::nullopt);
  for (const char* bad : {R"({"creators":[]})", R"({"creators":[],"keywords":null})",
                          R"({"creators":[1],"keywords":[]})", R"({"creators":[],"keywords":[],"title":3})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(decode(bad), JsonError);
  }
}

}  // namespace
}  // namespace zelto
