/*
 * Checks naming templates through tables of cases: the segments a source parses into, the error it
 * is refused with, and the names it renders. The rendering tests start from the fixture context()
 * and edit a copy, so a value changed there shifts expected texts in several tables. Folder
 * templates are tested here too, because their parts use the same language and differ in
 * splitting, fallback and length limit.
 */
#include "export/naming/filename_template.h"

#include <gtest/gtest.h>

#include <thread>

#include "export/naming/folder_template.h"

namespace zelto {
namespace {

using Segment = FilenameTemplate::Segment;
using Kind = Segment::Kind;
using namespace std::chrono;

// 1 May 2024, 23:30 UTC.
const TemplateContext::Instant lateMay1 = sys_days{2024y / May / 1} + 23h + 30min;

// The two dates lie in different years, so a result of "20200102" can come only from fallbackDate.
TemplateContext context() {
  TemplateContext c;
  c.originalName = "IMG_0001";
  c.captureDate = sys_days{2024y / May / 1} + 9h + 5min + 7s;
  c.fallbackDate = sys_days{2020y / January / 2};
  c.camera = "Canon EOS 5D";
  c.lens = "EF 50mm";
  c.rating = 3;
  c.label = "Red";
  c.imageID = 42;
  c.sequence = 7;
  c.fileExtension = "jpg";
  c.timeZone = TemplateTimeZone::utc();
  return c;
}

// Escaped braces and the text beside them join into one literal. A token's argument starts after
// the first colon and runs to the next "}", so "{date:yyyy:MM}" has the pattern "yyyy:MM" and
// "{date:{x}" the pattern "{x".
TEST(FilenameTemplate, ParsesSegments) {
  struct Case { const char* source; std::vector<Segment> segments; };
  const Case cases[] = {
      {"{{name}}", {Segment::literal("{name}")}},
      {"{{", {Segment::literal("{")}},
      {"}}", {Segment::literal("}")}},
      {"{NAME}{Name}{name}", {Segment::of(Kind::name), Segment::of(Kind::name), Segment::of(Kind::name)}},
      {"{Date:YYYY}", {Segment::date("YYYY")}},
      {"{date}", {Segment::date("yyyyMMdd")}},
      {"{seq}", {Segment::seq(1)}},
      {"{seq:+3}{seq:03}{seq:12}", {Segment::seq(3), Segment::seq(3), Segment::seq(12)}},
      {"a{camera}b c{lens}", {Segment::literal("a"), Segment::of(Kind::camera),
                              Segment::literal("b c"), Segment::of(Kind::lens)}},
      {"   ", {Segment::literal("   ")}},
      {"{date:yyyy:MM}", {Segment::date("yyyy:MM")}},
      {"{date:{x}", {Segment::date("{x")}},
      {"{rating}{label}{id}{ext}", {Segment::of(Kind::rating), Segment::of(Kind::label),
                                    Segment::of(Kind::id), Segment::of(Kind::ext)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto t = FilenameTemplate::parse(c.source);
    EXPECT_EQ(t.segments(), c.segments);
    // The source stays as written even where different spellings parse alike: "{seq:+3}" and
    // "{seq:03}" both give width 3.
    EXPECT_EQ(t.source(), c.source);
  }
}

// An unknown token is reported whole, with its argument and spaces, while invalidArgument carries
// the name in lower case, so "{CAMERA:}" reports "camera". In "{{name}" the first two braces are a
// literal, which leaves the "}" without a partner.
TEST(FilenameTemplate, ParseErrors) {
  struct Case { std::string source; TemplateError error; std::string printed; };
  const Case cases[] = {
      {"", TemplateError::emptyTemplate(), "emptyTemplate"},
      {"{name", TemplateError::unterminatedToken(), "unterminatedToken"},
      {"x_{seq:3", TemplateError::unterminatedToken(), "unterminatedToken"},
      {"name}", TemplateError::unexpectedClosingBrace(), "unexpectedClosingBrace"},
      {"{{name}", TemplateError::unexpectedClosingBrace(), "unexpectedClosingBrace"},
      {"{}", TemplateError::unknownToken(""), "unknownToken(\"\")"},
      {"{ name }", TemplateError::unknownToken(" name "), "unknownToken(\" name \")"},
      {"{Foo:Bar}", TemplateError::unknownToken("Foo:Bar"), "unknownToken(\"Foo:Bar\")"},
      {"{abc}", TemplateError::unknownToken("abc"), "unknownToken(\"abc\")"},
      {"{name:x}", TemplateError::invalidArgument("name", "x"),
       "invalidArgument(token: \"name\", argument: \"x\")"},
      {"{CAMERA:}", TemplateError::invalidArgument("camera", ""), ""},
      {"{seq:0}", TemplateError::invalidArgument("seq", "0"), ""},
      {"{seq:13}", TemplateError::invalidArgument("seq", "13"), ""},
      {"{seq:abc}", TemplateError::invalidArgument("seq", "abc"), ""},
      {"{seq: 3}", TemplateError::invalidArgument("seq", " 3"), ""},
      {"{seq:}", TemplateError::invalidArgument("seq", ""), ""},
      {"{seq:99999999999999999999}", TemplateError::invalidArgument("seq", "99999999999999999999"), ""},
      {"{date:}", TemplateError::invalidArgument("date", ""), ""},
      {"{date:---}", TemplateError::invalidArgument("date", "---"), ""},
      {"ok{name}{seq:0}", TemplateError::invalidArgument("seq", "0"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    try {
      FilenameTemplate::parse(c.source);
      // Reached only when parse() threw nothing; without it such a case would pass unnoticed.
      ADD_FAILURE() << "parsed";
    } catch (const TemplateError& e) {
      EXPECT_EQ(e, c.error);
      if (!c.printed.empty()) {
        EXPECT_EQ(describe(e), c.printed);
      }
    }
  }
}

// The width is a minimum, so 12345 stays whole under "{seq:4}". A negative sequence or rating
// renders as 0, but a negative id keeps its sign. In "../../etc" each slash and the leading dot
// become "_", while the dots further in stay.
TEST(FilenameTemplate, RendersValues) {
  struct Case { const char* source; void (*edit)(TemplateContext&); std::string base; };
  const Case cases[] = {
      {"{{name}}", nullptr, "{name}"},
      {"{seq}", nullptr, "7"},
      {"{seq:4}", nullptr, "0007"},
      {"{seq:4}", [](TemplateContext& c) { c.sequence = 12345; }, "12345"},
      {"{seq:4}", [](TemplateContext& c) { c.sequence = -5; }, "0000"},
      {"{rating}", [](TemplateContext& c) { c.rating = -2; }, "0"},
      {"{id}", [](TemplateContext& c) { c.imageID = -9; }, "-9"},
      {"{date}", [](TemplateContext& c) {
         // At this offset 23:30 UTC is 01:30 on 2 May, so taking the UTC day would give 20240501.
         c.captureDate = lateMay1;
         c.timeZone = TemplateTimeZone::fixedOffset(2h);
       }, "20240502"},
      {"{date}", [](TemplateContext& c) {
         c.captureDate = lateMay1;
         c.timeZone = TemplateTimeZone::named("Europe/Helsinki");
       }, "20240502"},
      {"{date}", [](TemplateContext& c) { c.captureDate.reset(); }, "20200102"},
      {"{date:yyyy:MM}", nullptr, "2024_05"},
      {"{date:yyyy/MM}", nullptr, "2024_05"},
      {"{date:HH:mm}", nullptr, "09_05"},
      {"{date:YYYY-'w'w-D}", nullptr, "2024-w18-122"},
      {"{date:EEEE d MMMM}", nullptr, "Wednesday 1 May"},
      {"{camera}", [](TemplateContext& c) { c.camera = "A/B"; }, "A_B"},
      {"{camera}", [](TemplateContext& c) { c.camera = "A\tB"; }, "AB"},
      {"{camera}", [](TemplateContext& c) { c.camera = "../../etc"; }, "_._.._etc"},
      {"{camera}", [](TemplateContext& c) { c.camera = ""; }, "IMG_0001"},
      {"{camera}", [](TemplateContext& c) { c.camera = ""; c.originalName = ""; }, "image"},
      {".{name}", nullptr, "_IMG_0001"},
      {"{name}.", nullptr, "IMG_0001"},
      {"{name} . ", nullptr, "IMG_0001"},
      {"{label}-{rating}-{lens}", nullptr, "Red-3-EF 50mm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TemplateContext ctx = context();
    if (c.edit) c.edit(ctx);
    EXPECT_EQ(FilenameTemplate::parse(c.source).baseName(ctx), c.base);
  }
}

TEST(FilenameTemplate, FileNameWritesTheExtensionOnceAndLeavesRoom) {
  TemplateContext ctx = context();
  EXPECT_EQ(FilenameTemplate::parse("{name}.{ext}").fileName(ctx), "IMG_0001.jpg");
  // The suffix is matched without regard to case and the context's spelling wins: ".JPG" goes and
  // ".jpg" is written.
  ctx.originalName = "IMG_0001.JPG";
  EXPECT_EQ(FilenameTemplate::originalName().fileName(ctx), "IMG_0001.jpg");
  ctx.originalName = ".jpg";  // no more characters than the suffix: kept
  EXPECT_EQ(FilenameTemplate::originalName().fileName(ctx), "_jpg.jpg");

  ctx.originalName = std::string(300, 'a');
  // The 300 letters are cut to 243 and ".jpg" adds 4, which leaves 8 of the 255 bytes for a
  // numbered variant.
  EXPECT_EQ(FilenameTemplate::originalName().fileName(ctx).size(), 247u);
  EXPECT_EQ(FilenameTemplate::originalName().baseName(ctx).size(), 300u);
  ctx.fileExtension = "";
  const auto bare = FilenameTemplate::originalName().fileName(ctx);
  // Without an extension the base gains just the 3 bytes of "jpg", from 243 to 246; the dot's byte
  // stays reserved though no dot is written.
  EXPECT_EQ(bare.size(), 246u);
  EXPECT_EQ(bare.find('.'), std::string::npos);

  ctx.fileExtension = "jpg";
  // The 120 one-byte letters leave 123 bytes of the limit, an odd number, so the cut falls inside
  // a two-byte letter and only 61 whole ones fit.
  ctx.originalName = std::string(120, 'a') + [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\u00e9";  // 2 bytes each
    return s;
  }();
  const auto cut = FilenameTemplate::originalName().fileName(ctx);
  EXPECT_EQ(cut.size(), 120u + 122u + 4u);  // 243 would split an é: 242 + ".jpg"
}

TEST(FilenameTemplate, JsonAndEquality) {
  const auto t = FilenameTemplate::parse("{name}_{seq:3}");
  const Json j = t;
  EXPECT_EQ(j, Json("{name}_{seq:3}"));
  EXPECT_EQ(j.get<FilenameTemplate>(), t);
  EXPECT_EQ(std::hash<FilenameTemplate>{}(j.get<FilenameTemplate>()), std::hash<FilenameTemplate>{}(t));
  // Equality covers the source too, so these differ although both spellings parse into the same
  // segments.
  EXPECT_NE(t, FilenameTemplate::parse("{NAME}_{seq:3}"));
  EXPECT_THROW(Json("{seq:0}").get<FilenameTemplate>(), TemplateError);
  EXPECT_THROW(Json(3).get<FilenameTemplate>(), JsonError);
  EXPECT_EQ(t.description(), "{name}_{seq:3}");
}

// A part made only of dots is kept as "_", while an empty part is dropped, so "../{label}/.."
// still gives three folders.
TEST(FolderTemplate, SplitsAtSlashesFirst) {
  const TemplateContext ctx = context();
  struct Case { const char* source; std::vector<std::string> names; };
  const Case cases[] = {
      {"{date:yyyy}/{date:yyyy-MM-dd}", {"2024", "2024-05-01"}},
      {"//a//", {"a"}},
      {"", {}},
      {"{camera}/x", {"Canon EOS 5D", "x"}},
      {"../{label}/..", {"_", "Red", "_"}},
      {".", {"_"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(FolderTemplate::parse(c.source).render(ctx), c.names);
  }
  TemplateContext noCamera = ctx;
  noCamera.camera = "";
  // A folder that comes out empty is left out; it does not fall back to the original name, as a
  // file's base name does for the same empty camera.
  EXPECT_EQ(FolderTemplate::parse("{camera}/x").render(noCamera), std::vector<std::string>{"x"});
  EXPECT_TRUE(FolderTemplate::empty().components().empty());
  EXPECT_TRUE(FolderTemplate::empty().render(ctx).empty());

  // The slash leaves "{date:yyyy" and "MM}"; the first part fails before the second is parsed, so
  // the error is not unexpectedClosingBrace.
  try {
    FolderTemplate::parse("{date:yyyy/MM}");
    ADD_FAILURE() << "parsed";
  } catch (const TemplateError& e) {
    EXPECT_EQ(e, TemplateError::unterminatedToken());
  }
  EXPECT_THROW(FolderTemplate::parse("ok/{bad}"), TemplateError);
  EXPECT_EQ(FolderTemplate::parse("/{name}/").components().size(), 1u);
  EXPECT_EQ(FolderTemplate::parse("/{name}/").components()[0].source(), "{name}");
}

TEST(FolderTemplate, LongNamesAreCutTo255Bytes) {
  TemplateContext ctx = context();
  ctx.camera = std::string(300, 'c');
  // A folder may use the full 255 bytes, since no room is kept here for a numbered variant.
  const auto names = FolderTemplate::parse("{camera}").render(ctx);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].size(), 255u);
  const Json j = FolderTemplate::parse("a/{camera}");
  EXPECT_EQ(j.get<FolderTemplate>(), FolderTemplate::parse("a/{camera}"));
}

TEST(FilenameTemplate, SharedConstantsAndConcurrentRendering) {
  std::vector<std::thread> threads;
  // Sized before the threads start: each writes only its own element, so no lock is needed, but
  // the vector must not be resized while they run.
  std::vector<std::string> results(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i, &results] {
      TemplateContext ctx = context();
      ctx.sequence = i;
      results[static_cast<std::size_t>(i)] =
          FilenameTemplate::parse("{date:yyyy-MM-dd}_{seq:2}").fileName(ctx) +
          FilenameTemplate::originalName().source() + FolderTemplate::empty().source();
    });
  }
  // The results may be read only after all threads have finished, and destroying a thread that is
  // still joinable would end the process.
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(results[static_cast<std::size_t>(i)], "2024-05-01_0" + std::to_string(i) + ".jpg{name}");
  }
}

}  // namespace
}  // namespace zelto
