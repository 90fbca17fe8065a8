/*
 * Checks the plan's arithmetic, the order in which preflight refuses, the comparison of
 * destination names and the clock reading of a photo. Plans are built by hand from small items,
 * and a fake free space provider supplies the capacity, so the space results do not depend on the
 * machine's disk. The preflight test changes one plan step by step, so its statements depend on
 * their order.
 */
#include "ingest/ingest_plan.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// Reports a fixed capacity; without a value it throws, which stands for a volume whose free space
// cannot be read.
struct FixedSpace : FreeSpaceProvider {
  explicit FixedSpace(std::optional<std::int64_t> b) : bytes(b) {}
  std::int64_t availableBytes(const fs::path&) const override {
    if (!bytes) throw std::runtime_error("no capacity");
    return *bytes;
  }
  std::optional<std::int64_t> bytes;
};

// The item has no companions and is selected by default. The source files need not exist, since
// preflight uses their paths only as text.
IngestItem item(std::int64_t id, std::int64_t size, const fs::path& dest) {
  IngestItem i;
  i.id = id;
  i.primary.source = "/card/DCIM/100CANON/IMG_" + std::to_string(id) + ".CR2";
  i.primary.size = size;
  i.primary.destination = dest;
  return i;
}

// Returns the kind of the refusal. A plan that passes is recorded as a failure first, so the value
// returned after it cannot hide the pass.
IngestError::Kind preflightKind(const IngestPlan& plan, const FreeSpaceProvider& space) {
  try {
    plan.preflight(space);
  } catch (const IngestError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "passed";
  return IngestError::Kind::nothingToCopy;
}

TEST(IngestPlanTest, RequiredSpaceHasTheSafetyMargin) {
  // 2% of 1,000,000,000 is 20,000,000, less than the minimum of 67,108,864, so the minimum is
  // added. 2% of 10,000,000,000 is 200,000,000 and wins. An empty file still needs the minimum.
  for (auto [bytes, required] : {std::pair<std::int64_t, std::int64_t>{0, 67'108'864},
                                 {1'000'000'000, 1'067'108'864},
                                 {10'000'000'000, 10'200'000'000}}) {
    IngestPlan plan;
    plan.items = {item(0, bytes, "/out/a.CR2")};
    EXPECT_EQ(plan.requiredSpace(), required) << bytes;
  }
}

TEST(IngestPlanTest, PreflightRefusesInOrder) {
  TempDir dir;
  IngestPlan plan;
  plan.destination = dir.path() / "out";
  plan.items = {item(0, 1000, dir.path() / "out/IMG_0.CR2"), item(1, 1000, dir.path() / "out/IMG_1.CR2")};
  plan.items[1].skipReason = IngestSkipReason{IngestSkipReason::Kind::duplicateInCatalog, {}};
  EXPECT_EQ(plan.duplicateCount(), 1);

  plan.setSelected(false, {0, 1});
  IngestPlan missing = plan;
  missing.destination = dir.path() / "file/below";
  // No space is offered either, yet the empty selection is reported because it is tested before
  // the rest.
  EXPECT_EQ(preflightKind(missing, FixedSpace(0)), IngestError::Kind::nothingToCopy) << "selection comes first";

  // Selects the second item despite its skip reason, so both count: 2,000 bytes plus the minimum
  // make 67,110,864.
  plan.setSelected(true, {0, 1});
  const std::int64_t required = plan.requiredSpace();
  EXPECT_NO_THROW(plan.preflight(FixedSpace(required)));
  EXPECT_NO_THROW(plan.preflight(FixedSpace(std::nullopt))) << "unknown space is not checked";
  try {
    plan.preflight(FixedSpace(required - 1));
    ADD_FAILURE();
  } catch (const IngestError& e) {
    EXPECT_EQ(e, IngestError::insufficientSpace(required, required - 1));
  }

  // Two selected files bound for one destination (as the name keys compare).
  plan.items[1].primary.destination = dir.path() / "out/img_0.cr2";
  // The two paths differ only in case, and the ample space rules out a refusal for capacity.
  EXPECT_EQ(preflightKind(plan, FixedSpace(1LL << 40)), IngestError::Kind::sourceDestinationOverlap);
  plan.setSelected(false, {1});
  EXPECT_NO_THROW(plan.preflight(FixedSpace(1LL << 40))) << "a skipped item claims nothing";

  writeTestFile(dir.path() / "file", "x");
  // The destination is now a regular file; the items keep their old paths, which do not clash.
  plan.destination = dir.path() / "file";
  EXPECT_EQ(preflightKind(plan, FixedSpace(1LL << 40)), IngestError::Kind::destinationNotDirectory);
}

TEST(IngestPlanTest, DestinationKeysFoldCaseAndNormaliseButKeepInvalidBytes) {
  // One name has a precomposed letter and the other a plain e with a combining accent; NFC makes
  // them equal, and lower case settles the extension.
  EXPECT_EQ(destinationKey("/out/Caf\u00e9.CR2"), destinationKey("/out/cafe\u0301.cr2"));
  std::string invalid = "/out/\xff\xfe.CR2";
  EXPECT_EQ(destinationKey(invalid), invalid);
  // The bytes ff and fe cannot occur in UTF-8, so the case of the extension is left alone and the
  // keys differ.
  EXPECT_NE(destinationKey(invalid), destinationKey("/out/\xff\xfe.cr2"));
}

}  // namespace
}  // namespace zelto

namespace zelto {
namespace {

TEST(IngestPlanTest, WallClockDateUsesTheRecordedOffsetOrTheFallbackZone) {
  const TimePoint noon = *parseISO8601("2024-07-01T12:00:00Z");
  IngestItem item;
  item.primary.modified = noon;
  // Berlin is on summer time in July, two hours ahead of UTC.
  EXPECT_EQ(item.wallClockDate(TemplateTimeZone::named("Europe/Berlin")), noon + std::chrono::hours(2));
  EXPECT_EQ(item.wallClockDate(TemplateTimeZone::fixedOffset(std::chrono::hours(-5))), noon - std::chrono::hours(5));
  item.captureDate = noon;
  // Without a recorded offset the capture date comes back unchanged.
  EXPECT_EQ(item.wallClockDate(TemplateTimeZone::utc()), noon);
  item.utcOffset = 3600;
  EXPECT_EQ(item.wallClockDate(TemplateTimeZone::utc()), noon + std::chrono::hours(1));
  IngestItem unknown;
  unknown.primary.modified = TimePoint::min();
  EXPECT_FALSE(unknown.wallClockDate(TemplateTimeZone::utc()));
}

}  // namespace
}  // namespace zelto
