/*
 * Checks naming from the outside: tables of inputs and expected names for `render` and `sanitize`,
 * then date formatting under a shifted time zone and the JSON form. The rows pin edge cases such
 * as empty values, unknown tokens, bytes that are not UTF-8 and cuts at the length limits. The
 * tests share one fixed capture time.
 */
#include "photo/event_naming.h"

#include <ctime>

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace zelto {
namespace {

// Half an hour before midnight, so even a small shift to the east would change the date and show
// up in the names.
const TimePoint kShot = *parseISO8601("2026-10-10T23:30:00Z");  // wall clock of the camera

TEST(EventNaming, RendersTemplates) {
  struct Case {
    std::string_view name;
    std::string templateText;
    std::optional<TimePoint> date;
    std::string eventName, camera;
    std::int64_t counter;
    std::string expected;
  };
  // A string copy, because `templateText` is a std::string and a string_view does not convert to
  // it implicitly.
  const std::string importT(EventNaming::defaultImportTemplate);
  // In the row without date and name the text is first " -  - import", collapses to " - import"
  // and loses its leading separator, giving "import". For "../../etc" the slashes become dashes
  // first, giving "..-..-etc", and then the leading dots go.
  const Case cases[] = {
      {"default", importT, kShot, "japan", "", 1, "2026-10-10 - japan - import"},
      {"empty name collapses", importT, kShot, "", "", 1, "2026-10-10 - import"},
      {"no date, no name", importT, std::nullopt, " ", "", 1, "import"},
      {"trimmed, separators replaced", "{name}", kShot, "  Paris/Lyon: day 2 ", "", 1,
       "Paris-Lyon- day 2"},
      {"key case, pattern", "{DATE:yyyy}_{Camera}", kShot, "", "EOS R5", 1, "2026_EOS R5"},
      {"pattern with colons", "{date:HH:mm}", kShot, "", "", 1, "23-30"},
      {"unknown token kept", "{foo}-{name}", kShot, "a", "", 1, "{foo}-a"},
      {"unclosed brace", "{name", kShot, "a", "", 1, "{name"},
      {"spaces inside braces are no token", "{ name }", kShot, "a", "", 1, "{ name }"},
      {"counter", "{counter:000}", kShot, "", "", 7, "7"},
      {"literal run kept when all present", "{name} -  - x", kShot, "a", "", 1, "a -  - x"},
      {"en dash and underscore runs", "{date} – {name} _ {camera}", kShot, "", "", 1, "2026-10-10"},
      {"name cannot climb out", "{name}", std::nullopt, "../../etc", "", 1, "-..-etc"},
      {"dots only", "{name}", std::nullopt, "..", "", 1, "Untitled"},
      {"empty template", "", kShot, "", "", 1, "Untitled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the trace names the
    // failing row.
    EXPECT_EQ(EventNaming::render(c.templateText, c.date, c.eventName, c.camera, c.counter),
              c.expected);
  }
  EventNaming n;
  EXPECT_EQ(n.exportFolderName(kShot, "japan", "", 1), "2026-10-10 - japan - export");
}

TEST(EventNaming, DatesShowTheCameraClockWhateverTheLocalZone) {
  {
    // POSIX zone strings count hours west of UTC, so minus 14 is ahead of it. Read locally,
    // `kShot` would be 13:30 on the 11th.
    ScopedEnv tz("TZ", "XYZ-14");  // 14 hours east: local midnight has passed
    // Makes the C library take up the changed variable.
    tzset();
    EXPECT_EQ(EventNaming::formatDate(kShot, "yyyy-MM-dd HH:mm EEE d MMM"),
              "2026-10-10 23:30 Sat 10 Oct");
    EXPECT_EQ(EventNaming().importFolderName(kShot, "x", "", 1), "2026-10-10 - x - import");
  }
  // Placed after the block, once `tz` is gone, so that later tests do not run with this zone.
  tzset();
}

TEST(EventNaming, Sanitize) {
  struct Case {
    std::string in, out;
  };
  // With " y" this is 121 characters; the cut at 120 ends on the space, and trimming leaves the
  // 119 letters.
  std::string longCut(119, 'x');
  longCut.append(" y");
  // Some literals are split after a hex escape because a following "b" or "c" would be read as
  // another hex digit. The bytes ED A0 80 would encode a surrogate, which UTF-8 forbids, so each
  // of them is replaced.
  const Case cases[] = {
      {"..hidden", "hidden"},
      {"   ", "Untitled"},
      {std::string(130, 'x'), std::string(120, 'x')},
      {longCut, std::string(119, 'x')},  // cut, then trimmed
      {"a\tb", "a b"},
      {"a\nb\x7f"
       "c",
       "a b c"},
      {"a\xe2\x80\x8b"
       "b",
       "a b"},  // zero-width space (format) -> space
      {std::string("a\0b", 3), "a-b"},
      {"Trip: Day 1/2", "Trip- Day 1-2"},
      {"back\\slash", "back-slash"},
      {"e\xcc\x81t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // composed to NFC
      {" . .x", "x"},        // leading dots and spaces stripped until neither leads
      {" . .", "Untitled"},  // never "." or ".."
      {"a..b.", "a..b."},
      {"Reise\xE9", "Reise\uFFFD"},  // bytes that are not UTF-8 become U+FFFD
      {"\xC3", "\uFFFD"},
      {"\xFF\xFE/x\xED\xA0\x80", "\uFFFD\uFFFD-x\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EventNaming::sanitize(c.in), c.out);
  }
  // Cut at a user-perceived character, never inside one: an emoji family
  // with joiners (18 bytes) is kept whole or not at all.
  std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
  std::string many;
  // 121 families exceed both limits, but the byte limit acts first.
  for (int i = 0; i < 121; ++i) many += family;
  std::string cut = EventNaming::sanitize(many);
  // 200 / 18 is 11 whole families, 198 bytes; a twelfth would end at 216.
  EXPECT_EQ(cut.size(), family.size() * (EventNaming::maximumBytes / family.size()));
  // File names are limited in bytes: 100 CJK characters are 300.
  std::string cjk;
  for (int i = 0; i < 100; ++i) cjk += "\xe6\x97\x85";  // 旅
  // 66 characters of 3 bytes make 198; the next would end at 201.
  EXPECT_EQ(EventNaming::sanitize(cjk), cjk.substr(0, 3 * (EventNaming::maximumBytes / 3)));
  // 200 + 1 for the dot + 12 is 213, which leaves 42 bytes for a counter.
  EXPECT_LE(EventNaming::maximumBytes + 1 + std::string_view("zeltocatalog").size(), 255u);
}

TEST(EventNaming, JSONFormNeedsBothTemplates) {
  EventNaming n{"{name}", "{name} out"};
  // The keys come out in alphabetical order, not in the order `to_json` lists them.
  EXPECT_EQ(dumpJSON(Json(n)), R"({"exportTemplate":"{name} out","importTemplate":"{name}"})");
  EXPECT_EQ(Json(n).get<EventNaming>(), n);
  // One row each for a missing key, a template that is a number and a value that is no object.
  for (const char* bad :
       {R"({"importTemplate":"a"})", R"({"importTemplate":"a","exportTemplate":1})", R"("a")"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)parseJSON(bad).get<EventNaming>(), JsonError);
  }
}

}  // namespace
}  // namespace zelto
