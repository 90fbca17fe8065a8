// The ingest sheet's lines from worked figures.
#include "app/ingest/ingest_texts.h"

#include <gtest/gtest.h>

#include "export/naming/template_error.h"

namespace zelto {
namespace {

// Builds an item without touching the disk; the paths are plain text. The id goes into the file
// name unpadded, so id 7 becomes IMG_7.CR2.
IngestItem item(std::int64_t id, bool selected, int companions, std::int64_t size) {
  IngestItem i;
  i.id = id;
  i.isSelected = selected;
  i.primary.source = "/card/DCIM/IMG_" + std::to_string(id) + ".CR2";
  i.primary.size = size;
  // Each companion gets the same size as the primary, so an item's total is size times (companions
  // + 1).
  for (int c = 0; c < companions; ++c) i.companions.push_back(IngestFile{.source = "/card/x.JPG", .size = size});
  return i;
}

TEST(IngestTexts, PlanSummaryCountsFilesAndSkippedItems) {
  EXPECT_EQ(ingestPlanSummary(std::nullopt), "");
  IngestPlan plan;
  // Ids 0 and 1 stay unselected. The other eight items have two files each: 16 files of 15,331,250
  // bytes make 245,300,000 bytes, shown as 245.3 MB.
  for (int i = 0; i < 10; ++i) plan.items.push_back(item(i, i >= 2, 1, 15'331'250));
  EXPECT_EQ(ingestPlanSummary(plan), "16 to copy (245.3 MB), 2 skipped");
  // Selecting ids 0 and 1 adds four files: 20 times 15,331,250 is 306,625,000 bytes.
  plan.setSelected(true, {0, 1});
  EXPECT_EQ(ingestPlanSummary(plan), "20 to copy (306.6 MB)") << "everything selected: no skipped part";
}

TEST(IngestTexts, ResultLines) {
  // Ids start at 0, 100 and 200 for the three outcomes, so they do not overlap in these small
  // cases. The result line uses only the sizes of the collections.
  auto summary = [](int copied, int present, int failed, bool verified, bool cancelled) {
    IngestSummary s;
    for (int i = 0; i < copied; ++i) s.copied.push_back(i);
    for (int i = 0; i < present; ++i) s.alreadyPresent.push_back(100 + i);
    for (int i = 0; i < failed; ++i) s.failed[200 + i] = IngestFailure{};
    s.verified = verified;
    s.wasCancelled = cancelled;
    return s;
  };
  // The two cancelled cases also set verified, which shows that cancelling suppresses that piece;
  // together they cover the singular and the plural of "photo".
  struct Case {
    IngestSummary s;
    const char* line;
  } cases[] = {
      {summary(1, 0, 0, true, false), "Copied 1 \u00b7 verified"},
      {summary(1, 3, 2, false, false), "Copied 1, 3 already there, 2 failed"},
      {summary(1, 0, 0, true, true), "Cancelled after 1 photo."},
      {summary(0, 0, 0, true, true), "Cancelled after 0 photos."},
  };
  for (const Case& c : cases) EXPECT_EQ(ingestResultLine(c.s), c.line);
}

TEST(IngestTexts, ProgressLineTruncatesRateAndEstimate) {
  IngestProgress p;
  p.totalFiles = 120;
  p.completedFiles = 30;
  p.skippedFiles = 5;
  p.failedFiles = 2;
  // Just below 48,250,000, the midpoint between 48.2 and 48.3 MB, so the expected text depends on
  // the fraction being dropped before formatting.
  p.bytesPerSecond = 48'249'999.9;
  // No estimate is set yet, so the line has to end after the rate.
  EXPECT_EQ(ingestProgressLine(p), "37 of 120 \u00b7 48.2 MB/s");
  p.estimatedSecondsRemaining = 14.9;
  EXPECT_EQ(ingestProgressLine(p), "37 of 120 \u00b7 48.2 MB/s \u00b7 14 s left");
}

TEST(IngestTexts, ErrorsInTheirCaseForm) {
  using K = IngestError::Kind;
  EXPECT_EQ(ingestErrorText(IngestError::nothingToCopy()), "nothingToCopy");
  EXPECT_EQ(ingestErrorText(IngestError(K::destinationNotWritable, "/ro")), "destinationNotWritable(\"/ro\")");
  EXPECT_EQ(ingestErrorText(IngestError::insufficientSpace(100, 40)), "insufficientSpace(needed: 100, available: 40)");
  // A template error is not an IngestError, so this takes the path through what().
  EXPECT_EQ(errorText(TemplateError::unterminatedToken()), "unterminatedToken");
  EXPECT_EQ(errorText(IngestError(K::sourceMissing, "/gone")), "sourceMissing(\"/gone\")");
  // The braces fill kind, text, expected and found in that order; the empty text does not appear
  // in this kind's form.
  EXPECT_EQ(ingestFailureText({IngestFailure::Kind::sourceChanged, "", 10, 12}), "sourceChanged(expected: 10, found: 12)");
  EXPECT_EQ(ingestFailureLine(item(7, true, 0, 1), {IngestFailure::Kind::sourceDisappeared}), "IMG_7.CR2: sourceDisappeared");
}

TEST(IngestTexts, ItemStatusPrefersStateThenProblemThenSkipReason) {
  // One item collects a skip reason, then a problem, then a state, from weakest to strongest.
  // Earlier facts stay set, so each expectation proves that the newer one wins.
  IngestItem i = item(1, false, 0, 1);
  EXPECT_EQ(ingestItemStatus(i, std::nullopt), (IngestItemStatus{}));
  i.skipReason = IngestSkipReason{IngestSkipReason::Kind::nameCollisionInPlan, {}};
  EXPECT_EQ(ingestItemStatus(i, std::nullopt), (IngestItemStatus{"Name clash", "", "secondary"}));
  i.problem = "Cannot read file: denied";
  EXPECT_EQ(ingestItemStatus(i, std::nullopt), (IngestItemStatus{"Cannot read file: denied", "", "orange"}));
  using S = IngestFileState::Kind;
  EXPECT_EQ(ingestItemStatus(i, IngestFileState::of(S::copying)), (IngestItemStatus{"Copying", "", "primary"}));
  EXPECT_EQ(ingestItemStatus(i, IngestFileState::of(S::copied)), (IngestItemStatus{"", "checkmark.circle.fill", "green"}));
  // The item still has its problem and skip reason here, yet only the symbol shows.
  EXPECT_EQ(ingestItemStatus(i, IngestFileState::failedWith({})),
            (IngestItemStatus{"", "exclamationmark.triangle.fill", "orange"}));
  EXPECT_EQ(skipReasonWord(IngestSkipReason::Kind::duplicateInCatalog), "In catalog");
}

TEST(IngestTexts, RowsBeyondTheLimitAreCounted) {
  // Exactly at the limit every row fits, so there is no line; 501 is the first count that produces
  // one.
  EXPECT_EQ(moreRowsLine(500), "");
  EXPECT_EQ(moreRowsLine(501), "\u2026and 1 more");
  EXPECT_EQ(moreRowsLine(2000), "\u2026and 1500 more");
}

}  // namespace
}  // namespace zelto
