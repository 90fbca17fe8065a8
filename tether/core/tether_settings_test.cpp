/*
 * Checks how TetherTemplate turns a source pattern into a file name, and how TetherSettings is
 * stored and finds its default folder. The template tests go through render(), which wraps a bare
 * name in an IncomingFile and fixes camera and time zone, so source, session, counter and name
 * alone decide the result. The settings tests write to JSON, read it back, then damage one key at
 * a time to show that reading rejects it.
 */
#include "tether/core/tether_settings.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

IncomingFile file(std::string name) {
  return IncomingFile{"c1", "o1", std::move(name), std::nullopt, std::nullopt, std::nullopt};
}

// Pins the zone to UTC so that no result can depend on the machine's local time.
std::string render(std::string_view source, std::string_view session, std::int64_t counter,
                   std::string name) {
  return TetherTemplate(source, session)
      .fileName(counter, file(std::move(name)), "Z 8", {}, TemplateTimeZone::utc());
}

TEST(TetherTemplate, RendersSessionAndCounter) {
  struct Case { const char* source; const char* session; const char* name; const char* out; };
  // The counter is 7 in each row: width 4 gives 0007, width 2 gives 07, and no width gives four
  // digits as well. The extension keeps the case of the incoming name, and braces inside a session
  // name are copied as text rather than parsed as tokens.
  const Case cases[] = {
      {"{session}_{counter:4}", "Studio", "DSC_0001.NEF", "Studio_0007.NEF"},
      {"{session}_{counter:4}", "Studio", "dsc_0001.jpg", "Studio_0007.jpg"},
      {"{session}_{counter}", "Studio", "DSC_0001.NEF", "Studio_0007.NEF"},
      {"{session}_{counter:2}", "Studio", "A.CR3", "Studio_07.CR3"},
      {"{session}-{name}", "a{b}c", "IMG_1.JPG", "a{b}c-IMG_1.JPG"},
      {"{seq:4}_{camera}", "S", "x.nef", "0007_Z 8.nef"}};
  for (const auto& c : cases) EXPECT_EQ(render(c.source, c.session, 7, c.name), c.out) << c.source;
  EXPECT_TRUE(TetherTemplate("{counter:3}", "S").usesCounter());
  // {seq} prints the same number as {counter} but does not count as using the counter.
  EXPECT_FALSE(TetherTemplate("{seq:4}", "S").usesCounter());
  EXPECT_EQ(TetherTemplate("{session}", "S").source(), "{session}");
  EXPECT_EQ(TetherTemplate("{session}", "S"), TetherTemplate("{session}", "S"));
}

TEST(TetherTemplate, ParseErrorsBecomeInvalidTemplate) {
  const std::pair<const char*, const char*> cases[] = {
      {"{bogus}", "unknown token {bogus}"},
      {"{name", "a { has no closing }"},
      {"", "it is empty"},
      {"x}", "unexpected }"},
      {"{counter:x}", "bad argument \u201Cx\u201D for {seq}"}};
  for (const auto& [source, text] : cases) {
    try {
      TetherTemplate t(source, "S");
      // Reached only when the constructor accepts a bad source; without it such a row would pass
      // unnoticed.
      ADD_FAILURE() << source;
    } catch (const TetherError& e) {
      EXPECT_EQ(e, TetherError::invalidTemplate(text)) << source;
    }
  }
}

TEST(TetherSettings, JSONRoundTripAndStrictReading) {
  const TetherSettings s{"Studio", "/p/Studio", "{session}_{counter:4}", 5,
                         TetherSettings::PairPolicy::rawOnly, 2.5, 1.5};
  const Json j = settingsToJSON(s);
  EXPECT_EQ(settingsFromJSON(j), s);
  EXPECT_EQ(j["pairPolicy"], "rawOnly");
  for (const char* key : {"sessionName", "folder", "filenameTemplate", "startCounter",
                          "pairPolicy", "captureDelay", "pairWindow"}) {
    // Starts from the full object in each pass, so exactly one key is absent and no default may
    // stand in for it.
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW(settingsFromJSON(missing), JsonError) << key;
  }
  Json wrong = j;
  wrong["pairPolicy"] = "raw";
  EXPECT_THROW(settingsFromJSON(wrong), JsonError);
  // Resets to the valid object, so the string "5" in place of a number is the only cause of the
  // throw.
  wrong = j;
  wrong["startCounter"] = "5";
  EXPECT_THROW(settingsFromJSON(wrong), JsonError);
  EXPECT_EQ(pairPolicyFromRaw("jpegOnly"), TetherSettings::PairPolicy::jpegOnly);
  EXPECT_EQ(allPairPolicies().size(), 3u);
}

TEST(TetherSettings, DefaultFolderStaysInsideZeltoTether) {
  TempHome home;
  const auto base = home.path() / "Pictures" / "Zelto Tether";
  EXPECT_EQ(TetherSettings::defaultFolder("Shoot 1"), base / "Shoot 1");
  // Each of these names falls back to "Session", even "a/b", which would stay below the base but
  // is not a single folder name.
  for (const char* bad : {".", "..", "", "../x", "a/b"})
    EXPECT_EQ(TetherSettings::defaultFolder(bad), base / "Session") << bad;
}

}  // namespace
}  // namespace zelto
