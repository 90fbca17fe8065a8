/*
 * Pins the exact wording of the import texts, mostly through tables of inputs with the full
 * expected sentence. The cases sit on the borders where the wording changes: zero, one and
 * several, a missing optional value, and outcomes that compete for the same line. The inputs are
 * plain structs built in place, so no card, file or import is needed; the paths are only text and
 * need not exist. A change to a sentence, a separator or the rounding of byte counts shows up here
 * as a mismatch.
 */
#include "app/ingest/import_texts.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

// The first two rows have no photos, so the text comes from the source alone. The others check
// that an empty camera leaves no stray separator and that the singular and plural of photos, pairs
// and videos are chosen separately. Sizes use decimal units: 1,234,567 bytes read 1.2 MB.
TEST(ImportTexts, HeaderSubtitle) {
  struct Case {
    // The fields of a row are filled by designated initializers, which C++20 requires in the order
    // CardSummary declares them; moving its members stops these rows from compiling.
    CardSummary s;
    std::string camera;
    std::optional<std::filesystem::path> source;
    std::string text;
  } cases[] = {
      {{}, "", std::nullopt, "Choose a card or folder to import from"},
      {{}, "", std::filesystem::path("/home/ann/card"), "~/card"},
      {{.photos = 1, .bytes = 1'234'567}, "Canon EOS 30D", {}, "Canon EOS 30D · 1 photo (1.2 MB)"},
      {{.photos = 1, .bytes = 1'234'567}, "", {}, "1 photo (1.2 MB)"},
      {{.photos = 3, .withImage = 1, .videos = 2, .bytes = 1'000'000'000}, "", {},
       "3 photos (1 GB) · 1 RAW+JPEG pair · 2 videos"},
      {{.photos = 4, .withImage = 2, .videos = 1, .bytes = 0}, "X", {}, "X · 4 photos (Zero bytes) · 2 RAW+JPEG pairs · 1 video"},
  };
  for (const Case& c : cases) EXPECT_EQ(headerSubtitle(c.s, c.camera, c.source, "/home/ann"), c.text);
}

// One, two and three names cover each way of joining; four is the first count past the limit and
// must give an empty text, not the first three names.
TEST(ImportTexts, TheHeaderNamesEveryCameraOrNone) {
  struct Case {
    std::vector<std::string> cameras;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{"Canon EOS 30D"}, "Canon EOS 30D"},
      {{"Canon EOS 30D", "Nikon D70"}, "Canon EOS 30D and Nikon D70"},
      {{"Canon EOS 30D", "Nikon D70", "Kodak DCS Pro 14N"}, "Canon EOS 30D, Nikon D70 and Kodak DCS Pro 14N"},
      {{"Canon EOS 30D", "Blackmagic Pocket Cinema Camera 4K", "Nikon D70", "Kodak DCS Pro 14N"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(camerasText(c.cameras), c.text);
}

// The two inspecting rows differ only in the total: without one, the done count 3 stands in for
// it. The resolving row has figures as well, and they must not appear.
TEST(ImportTexts, ScanStatus) {
  using P = IngestPlanProgress::Phase;
  struct Case {
    std::optional<IngestPlanProgress> p;
    std::string text;
  } cases[] = {
      {std::nullopt, "Looking for photos…"},
      {IngestPlanProgress{P::scanning, 12, {}}, "Looking for photos… 12 found"},
      {IngestPlanProgress{P::inspecting, 3, 20}, "Reading dates and checking what is new… 3 of 20"},
      {IngestPlanProgress{P::inspecting, 3, {}}, "Reading dates and checking what is new… 3 of 3"},
      {IngestPlanProgress{P::resolving, 20, 20}, "Almost ready…"},
  };
  for (const Case& c : cases) EXPECT_EQ(scanStatusText(c.p), c.text);
}

// Zero behaves differently by function: newCountText still says "0 new", while inCatalogText gives
// an empty text. In the last row n = 1 and k = 0, so both "already imported" and "nothing new" are
// expected.
TEST(ImportTexts, SummaryAndEventCounts) {
  EXPECT_EQ(newCountText(0), "0 new");
  EXPECT_EQ(inCatalogText(0), "");
  EXPECT_EQ(inCatalogText(2), "2 already imported (skipped)");
  EXPECT_EQ(duplicatesOnCardText(1), "1 duplicate on the card");
  EXPECT_EQ(duplicatesOnCardText(3), "3 duplicates on the card");
  EXPECT_EQ(minimumEventText(3), "An event with fewer than 3 photos is merged into the neighbouring event");
  EXPECT_EQ(minimumEventText(1), "An event with fewer than 1 photo is merged into the neighbouring event");
  EXPECT_EQ(eventCountsText(3, 3, 1'234'567), "3 photos (1.2 MB)");
  EXPECT_EQ(eventCountsText(3, 1, 0), "3 photos (Zero bytes) · 2 already imported");
  EXPECT_EQ(eventCountsText(1, 0, 1), "1 photo (1 byte) · 1 already imported · nothing new");
}

// The third row mixes JPG, jpeg and jpg to show that spelling and case fall into one kind: three
// JPEG against two GPR, although a GPR file comes first. In the fourth, MOV and other tie at 1 and
// keep their name order.
TEST(ImportTexts, LeftOutFilesAreToldByKindWithTheirReasons) {
  using Files = std::vector<std::filesystem::path>;
  const struct {
    Files files;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{"/c/A.JPG"}, "1 JPEG file is not imported"},
      {{"/c/G1.GPR", "/c/A.JPG", "/c/B.jpeg", "/c/G2.gpr", "/c/C.jpg"}, "3 JPEG files and 2 GPR files are not imported"},
      {{"/c/A.JPG", "/c/M.MOV", "/c/README", "/c/B.JPG"}, "2 JPEG files, 1 MOV file and 1 other file are not imported"},
  };
  for (const auto& c : cases) EXPECT_EQ(leftOutText(c.files), c.text) << c.text;
  // Given in reverse path order, so the expected result also proves the sorting.
  EXPECT_EQ(leftOutLines({"/c/IMG_0007.JPG", "/c/GOPR0024.GPR"}),
            (std::vector<std::string>{"GOPR0024.GPR: a RAW format this version does not import",
                                      "IMG_0007.JPG: not a RAW photo"}));
}

// The rows with five photos show that the events are named only when both conditions hold: two
// events without splitting, or splitting with a single event, give the plain title.
TEST(ImportTexts, ImportButtonTitle) {
  struct Case {
    std::int64_t n, m;
    bool split;
    std::string text;
  } cases[] = {
      {0, 0, true, "Nothing to Import"},   {1, 1, false, "Import 1 Photo"},
      {5, 2, false, "Import 5 Photos"},     {5, 1, true, "Import 5 Photos"},
      {16, 3, true, "Import 16 Photos in 3 Events"},
  };
  for (const Case& c : cases) EXPECT_EQ(importButtonTitle(c.n, c.m, c.split), c.text);
}

TEST(ImportTexts, JobProgress) {
  // Four completed and one skipped make the 5 in the expected text. The speed and the estimate are
  // added one after the other to the same struct, so each check adds one condition.
  IngestProgress p{.totalFiles = 20, .completedFiles = 4, .skippedFiles = 1};
  EXPECT_EQ(jobProgressText(p), "5 of 20");
  p.bytesPerSecond = 12'345'678.9;
  // Exactly one second is the border and must still be left out, while the speed is shown.
  p.estimatedSecondsRemaining = 1.0;
  EXPECT_EQ(jobProgressText(p), "5 of 20 · 12.3 MB/s");
  // Expects 42, which fixes cutting down rather than rounding to 43.
  p.estimatedSecondsRemaining = 42.9;
  EXPECT_EQ(jobProgressText(p), "5 of 20 · 12.3 MB/s · about 42 s left");
  EXPECT_EQ(jobCountText(20, 0), "20 · Zero bytes");
}

// The jobs are summed before the headline is chosen: a and b copied 14 + 2 = 16, with the 2
// already present coming from a alone.
TEST(ImportTexts, HeadlineAndJobSummary) {
  EventJobResult a{.copied = 14, .alreadyPresent = 2, .verified = true};
  EventJobResult b{.copied = 2};
  EventJobResult failed{.copied = 1, .failed = 2, .verified = true};
  EXPECT_EQ(resultHeadline({{a, b}, false}), "Imported 16 photos (2 were already there)");
  EXPECT_EQ(resultHeadline({{EventJobResult{.copied = 1}}, false}), "Imported 1 photo");
  // 14 + 1 = 15 copied. The 2 files already present in a are not mentioned once something has
  // failed.
  EXPECT_EQ(resultHeadline({{a, failed}, false}), "Imported 15, 2 failed");
  // The trailing flag marks the run as cancelled, which changes the headline although the job
  // itself is the same b as above.
  EXPECT_EQ(resultHeadline({{b}, true}), "Cancelled after 2 photos");
  EXPECT_EQ(jobSummary(a), "14 copied · 2 already there · verified");
  // Marked verified but with nothing copied, so the word must not appear.
  EXPECT_EQ(jobSummary(EventJobResult{.verified = true}), "0 copied");
  EXPECT_EQ(jobSummary(failed), "1 copied · 2 failed · verified");
}

// Refusal is told in three ways: alone, for both events, and as an added piece when only some jobs
// were refused. The job that copied nothing but restored a companion file still reads as an import
// of 0 photos, with both notes inside one bracket. The headline says "missing companion file
// restored", the job line only "companion file restored".
TEST(ImportTexts, RefusedJobsReadAsRefusedAndRestoredCompanionsAreCounted) {
  EventJobResult overlap{.error = "Source and destination overlap: the event folder and the card are the same folder or lie inside one another."};
  EventJobResult done{.copied = 3, .verified = true};
  EventJobResult again{.alreadyPresent = 5};
  again.restored = 1;
  EXPECT_EQ(resultHeadline({{overlap}, false}), "Import refused");
  EXPECT_EQ(resultHeadline({{overlap, overlap}, false}), "Import refused for both events");
  EXPECT_EQ(resultHeadline({{done, overlap}, false}), "Imported 3 photos, 1 event refused");
  EXPECT_EQ(jobSummary(overlap), "Refused: " + *overlap.error);
  EXPECT_EQ(resultHeadline({{again}, false}), "Imported 0 photos (5 were already there, 1 missing companion file restored)");
  EXPECT_EQ(jobSummary(again), "0 copied · 5 already there · 1 companion file restored");
}

// The first sentence is the same in both notes; only the one about the card may differ.
TEST(ImportTexts, ImportingNoteTellsWhetherTheCardIsErased) {
  EXPECT_EQ(importingNote(false), "Every file is verified after copying. The card is not changed.");
  EXPECT_EQ(importingNote(true),
            "Every file is verified after copying. Verified photos are erased from the card after each event.");
}

// What an erase import leaves on the card, and the warning the library's
// notice of a card import adds.
TEST(ImportTexts, WhatStaysOnTheCardAndTheImportsWarning) {
  using Paths = std::vector<std::filesystem::path>;
  // The rows give each sentence alone and then both together. In the last, "too" replaces "on the
  // card" because the first sentence has already said where the files stay, and the fourth of four
  // sidecars is told as "1 more".
  struct Case {
    std::int64_t before;
    Paths sidecars;
    std::string text;
  } cases[] = {
      {0, {}, ""},
      {1, {}, "1 photo imported before stays on the card: only the photos copied by this import are erased."},
      {0, {"/card/A.CR2.xmp"}, "The sidecar A.CR2.xmp stays on the card: it belongs to no photo of this import."},
      {3, {"/c/A.xmp", "/c/B.xmp", "/c/C.xmp", "/c/D.xmp"},
       "3 photos imported before stay on the card: only the photos copied by this import are erased. "
       "4 sidecars (A.xmp, B.xmp, C.xmp and 1 more) stay too: they belong to no photo of this import."},
  };
  for (const Case& c : cases) EXPECT_EQ(keptOnCardText(c.before, c.sidecars), c.text);

  // One job is left at its defaults and the others set only the fields under test, so each warning
  // can be traced to a single cause.
  EventJobResult clean, backupFailed, eraseRefused;
  backupFailed.backupError = "no room";
  backupFailed.eraseSkippedReason = "the backup copy failed";
  eraseRefused.eraseSkippedReason = "IMG_1.CR2: copy not found";
  EXPECT_EQ(importWarningText({.jobs = {clean}}), "");
  // The failed backup is in the second job, so the search must go past the first. Its own skip
  // reason is not quoted: the fixed sentence about the backup takes its place.
  EXPECT_EQ(importWarningText({.jobs = {clean, backupFailed}}), "The backup copy failed, so the card was not erased");
  // Without the skip reason the same failure must no longer claim anything about the card.
  backupFailed.eraseSkippedReason.reset();
  EXPECT_EQ(importWarningText({.jobs = {backupFailed}}), "The backup copy failed");
  EXPECT_EQ(importWarningText({.jobs = {eraseRefused}}), "The card was not erased: IMG_1.CR2: copy not found");
  EventJobResult damaged;
  damaged.undecodable = {"IMG_7.CR2: the RAW data end early"};
  EXPECT_EQ(importWarningText({.jobs = {clean, damaged}}), "1 photo does not decode");
  damaged.undecodable.push_back("IMG_8.CR2: the RAW data end early");
  // The two causes lie in different jobs, yet make one text: the damaged photos first, then the
  // reason for not erasing.
  EXPECT_EQ(importWarningText({.jobs = {damaged, eraseRefused}}),
            "2 photos do not decode. The card was not erased: IMG_1.CR2: copy not found");
}

// Covers a path below home, one outside it that must stay unchanged, and an empty home, which must
// return the path as it is.
TEST(ImportTexts, TildePathReplacesEveryHomeOccurrence) {
  EXPECT_EQ(tildePath("/home/ann/Pictures", "/home/ann"), "~/Pictures");
  EXPECT_EQ(tildePath("/media/card", "/home/ann"), "/media/card");
  EXPECT_EQ(tildePath("/x", ""), "/x");
}

}  // namespace
}  // namespace zelto
