/*
 * Checks the dialog's computations mainly on hand-made catalog rows and metadata, so expected
 * values can be worked out by hand. The helpers build rows and metadata, `makeSources` pairs them
 * by position, and the resulting sources feed the ordering, naming, request and note checks, while
 * the scan checks take rows directly. Real files are written just for the metadata reading test.
 * Where a function has many small cases, a table lists inputs beside wanted results and one loop
 * compares them.
 */
#include "merge/merge_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "raw/libraw_decoder.h"
#include "raw/testing/tiff_writer.h"

namespace zelto {
namespace {

// Test times are small offsets from one fixed base, so just their differences matter: `at(41)`
// lies 41 s after `at(0)`. The cast is needed because a duration held in doubles does not convert
// implicitly to the clock's integer ticks.
TimePoint at(double seconds) {
  return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds + 1.7e9));
}

// The exposure values are narrowed to float, so later comparisons must allow for that rounding. No
// capture date is set here; a test that needs the file's own date adds it afterwards.
RawMetadata meta(double shutter, double aperture = 8, double iso = 100, std::string model = "One") {
  RawMetadata m;
  m.make = "Zelto";
  m.model = std::move(model);
  m.shutter = static_cast<float>(shutter);
  m.aperture = static_cast<float>(aperture);
  m.iso = static_cast<float>(iso);
  m.focalLength = 24;
  return m;
}

// Without a time the row's capture date stays unset, which is how the tests make an undated photo.
// The path is built from the name and need not exist on disk.
ImageSummary row(std::int64_t id, std::string name, std::optional<double> time) {
  ImageSummary r;
  r.id = ImageID{id};
  r.fileName = name;
  r.absolutePath = "/Photos/2024/" + name;
  if (time) r.captureDate = at(*time);
  r.width = 6000;
  r.height = 4000;
  return r;
}

std::vector<std::string> names(const std::vector<MergeSource>& sources) {
  std::vector<std::string> out;
  for (const auto& s : sources) out.push_back(s.name);
  return out;
}

// The exposure cases cover the partial texts: an aperture and ISO of 0 drop out and leave "1/3 s",
// while a shutter of 0 empties the whole text even though the other two are set. The strength
// 0.004 lies below the 0.01 limit and so reads "Off".
TEST(MergeDialogTexts, FormatTheSheetsAndMessagesTexts) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {MergeTexts::hdrLimitMessage(), "Select at most 16 exposures for an HDR merge."},
      {MergeTexts::sheetTitle(MergeKind::hdr, 3), "Merge 3 Photos to HDR"},
      {MergeTexts::sheetTitle(MergeKind::panorama, 5), "Stitch 5 Photos into a Panorama"},
      {MergeTexts::exposureText(meta(0.004)), "1/250 s  f/8.0  ISO 100"},
      {MergeTexts::exposureText(meta(2)), "2.0 s  f/8.0  ISO 100"},
      {MergeTexts::exposureText(meta(1.0 / 3, 0, 0)), "1/3 s"},
      {MergeTexts::exposureText(meta(0)), ""},
      {MergeTexts::strengthText(0.004), "Off"},
      {MergeTexts::strengthText(0.5), "50%"},
      {MergeTexts::strengthText(1), "100%"},
      {MergeTexts::failure(MergeKind::hdr, "Could not write the result: x", false),
       "HDR merge failed: Could not write the result: x"},
      {MergeTexts::failure(MergeKind::panorama, "", true), "Panorama merge cancelled."},
      {MergeTexts::notImported("/p/A.dng"), "The merged file was written to /p/A.dng but could not be imported."},
      {MergeTexts::duplicateResult("/p/A 2.dng", "A.dng"),
       "The merged file was written to /p/A 2.dng but is identical to A.dng, which is already in the catalog, so it "
       "was not imported again."},
      {rawText(MergeKind::panorama), "panorama"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Just one suffix goes, so "a.dng.dng" keeps "a.dng". A bare ".dng" ends up empty just as blanks
// do, so a caller must expect an empty result from input that was not empty.
TEST(MergeDialogTexts, CleanOutputNames) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"  Sunset/HDR.DNG \t", "Sunset-HDR"}, {".dng", ""},        {".DnG", ""},       {"   ", ""},
      {"a.dng.dng", "a.dng"},                {"../up", "..-up"},  {"Plain", "Plain"}, {"x.tiff", "x.tiff"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanOutputName(c.in), c.want) << c.in;
}

TEST(MergeDialogSources, PairOrderAndPropose) {
  // Ids 1 and 2 share a capture time, so their names must decide the order. Id 4 has no date and
  // must come first although it is listed last.
  std::vector<ImageSummary> rows = {row(3, "IMG_0003.CR3", 5), row(1, "IMG_0001.CR3", 1), row(2, "IMG_0002.CR3", 1),
                                    row(4, "IMG_0000.CR3", std::nullopt)};
  auto undatedMeta = meta(0.01);
  std::vector<std::optional<RawMetadata>> metadata = {meta(0.01), std::nullopt, meta(0.02), undatedMeta};
  auto sources = orderSources(makeSources(rows, metadata));
  EXPECT_EQ(names(sources), (std::vector<std::string>{"IMG_0000.CR3", "IMG_0001.CR3", "IMG_0002.CR3", "IMG_0003.CR3"}));
  // The missing metadata was paired with id 1 before sorting and must travel with it to position
  // 1.
  EXPECT_FALSE(sources[1].metadata);

  // The file's date stands in for a missing catalog date.
  undatedMeta.captureDate = at(3);
  // With a file date of 3 the undated row now sorts between the times 1 and 5, behind both photos
  // at time 1, which puts it at position 2.
  auto dated = orderSources(makeSources(rows, {meta(0.01), std::nullopt, meta(0.02), undatedMeta}));
  EXPECT_EQ(dated[2].name, "IMG_0000.CR3");
  EXPECT_EQ(makeSources(rows, {std::nullopt}).size(), 1u);

  // Drops the undated source, so the proposed name and folder come from IMG_0001.
  auto firstIs1 = std::vector<MergeSource>(sources.begin() + 1, sources.end());
  EXPECT_EQ(proposedName(MergeKind::hdr, firstIs1), "IMG_0001-HDR");
  EXPECT_EQ(proposedName(MergeKind::panorama, firstIs1), "IMG_0001-Pano");
  EXPECT_EQ(proposedName(MergeKind::hdr, {}), "Merged-HDR");
  EXPECT_EQ(proposedFolder(firstIs1), "/Photos/2024");
  EXPECT_EQ(proposedFolder({}), "");
}

TEST(MergeDialogSources, BuildTheRequestWithoutReadingFiles) {
  std::vector<ImageSummary> rows = {row(1, "A.CR3", 1), row(2, "B.CR3", 2), row(3, "C.CR3", 3)};
  // The first source has a focal length of 0 and the second no metadata, so a 35 mm value of 24
  // proves that both are passed over until a usable one is found.
  auto noFocal = meta(0.01);
  noFocal.focalLength = 0;
  auto f24 = meta(0.02);
  f24.focalLength = 24;
  auto sources = makeSources(rows, {noFocal, std::nullopt, f24});
  MergeSettings settings;
  settings.referenceID = ImageID{3};
  settings.deghost = 0.8;
  settings.matchExposure = false;
  auto r = buildRequest(MergeKind::panorama, sources, settings, "/out/A-Pano.dng");
  EXPECT_EQ(r.frames.size(), 3u);
  EXPECT_EQ(r.frames[1].exposure, FrameExposure{});
  // The shutter was stored as a float, so the wanted value is `0.01f`; the double 0.01 differs by
  // more than this comparison tolerates.
  EXPECT_DOUBLE_EQ(r.frames[0].exposure.shutter, 0.01f);
  EXPECT_EQ(r.sourceIDs, (std::vector<ImageID>{{1}, {2}, {3}}));
  // The reference is picked by id but the engine takes a position: id 3 is the third source, hence
  // 2. The HDR options are filled in even though this request is for a panorama.
  EXPECT_EQ(r.hdr.referenceIndex, 2);
  EXPECT_DOUBLE_EQ(r.hdr.deghostStrength, 0.8);
  EXPECT_TRUE(r.hdr.useMeasuredRatios);
  EXPECT_FALSE(r.panorama.exposureCompensation);
  EXPECT_EQ(r.panorama.focalLength35mm, 24.0);
  EXPECT_EQ(r.panorama.maxOutputPixels, 400'000'000);
  EXPECT_EQ(r.destination, "/out/A-Pano.dng");

  // An id that is not among the sources leaves the index absent, and the merge then chooses the
  // reference itself.
  settings.referenceID = ImageID{9};
  EXPECT_FALSE(buildRequest(MergeKind::hdr, sources, settings, "x").hdr.referenceIndex);
  EXPECT_FALSE(buildRequest(MergeKind::hdr, makeSources(rows, {std::nullopt, std::nullopt, std::nullopt}), settings, "x")
                   .panorama.focalLength35mm);
  // A missing file shows only when the engine loads the frame.
  EXPECT_ANY_THROW(r.frames[0].load());
}

TEST(MergeDialogSources, ReadMetadataKeepsUnreadableFilesAsNone) {
  const auto dir = std::filesystem::temp_directory_path() / "zelto-merge-dialog-meta";
  std::filesystem::create_directories(dir);
  DngOptions o;
  o.exposureTime = 0.004;
  o.fNumber = 8;
  o.iso = 100;
  // The temporary stream closes at the end of its statement, so the bytes are on file before the
  // path is returned and read.
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  // The unreadable file sits in the middle to show that the one after it is still read and keeps
  // its position.
  auto list = readMetadata({write("a.dng", makeDng(o)), write("b.dng", "not a raw file"), write("c.dng", makeDng(o))},
                           LibRawDecoder());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(list[0] && list[2]);
  EXPECT_FALSE(list[1]);
  EXPECT_EQ(MergeTexts::exposureText(*list[0]), "1/250 s  f/8.0  ISO 100");
  std::filesystem::remove_all(dir);
}

TEST(MergeDialogNote, HintsAndWarnings) {
  std::vector<ImageSummary> rows = {row(1, "A", 0), row(2, "B", 1), row(3, "C", 2), row(4, "D", 3)};
  // Three metadata entries against four rows give three sources. Relative to 0.01 s, 0.04 s is
  // log2(4) = +2 EV and 0.0025 s is -2 EV, which the note lists from darkest to brightest.
  auto bracket = makeSources(rows, {meta(0.01), meta(0.04), meta(0.0025)});
  EXPECT_EQ(mergeNote(MergeKind::hdr, bracket),
            (MergeNote{"Looks like a 3-shot exposure bracket (-2.0, +0.0, +2.0 EV).", false}));
  auto mixed = makeSources(rows, {meta(0.01), meta(0.04), meta(0.0025), meta(0.02, 8, 100, "Other")});
  auto warning = mergeNote(MergeKind::hdr, mixed);
  ASSERT_TRUE(warning);
  EXPECT_TRUE(warning->isWarning);
  // `rfind` with position 0 can match just at the start, so this tests the prefix and leaves the
  // rest of the wording free.
  EXPECT_EQ(warning->text.rfind("These photos do not look like one exposure bracket", 0), 0u);
  auto pano = mergeNote(MergeKind::panorama, mixed);
  ASSERT_TRUE(pano);
  EXPECT_FALSE(pano->isWarning);
  EXPECT_EQ(pano->text.rfind("Photos are joined in capture-time order", 0), 0u);
  EXPECT_FALSE(mergeNote(MergeKind::hdr, {}));
}

// The limit is inclusive: 40 s keeps two photos together, while 41 s leaves two runs of one, which
// are both dropped.
TEST(MergeDialogScan, SplitsRunsAtFortySeconds) {
  struct Case {
    const char* name;
    std::vector<ImageSummary> rows;
    std::vector<std::size_t> runSizes;
  } cases[] = {
      {"empty", {}, {}},
      {"one photo", {row(1, "A", 0)}, {}},
      {"41 s apart", {row(1, "A", 0), row(2, "B", 41)}, {}},
      {"40 s apart", {row(1, "A", 0), row(2, "B", 40)}, {2}},
      {"undated left out", {row(1, "A", 0), row(2, "B", std::nullopt), row(3, "C", 1)}, {2}},
      {"two runs, out of order", {row(1, "A", 100), row(2, "B", 0), row(3, "C", 101), row(4, "D", 1)}, {2, 2}},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> sizes;
    for (const auto& run : bracketRuns(c.rows)) sizes.push_back(run.size());
    EXPECT_EQ(sizes, c.runSizes) << c.name;
  }
  std::vector<ImageSummary> many;
  // Odd entries move back 99.5 s, giving pairs at 0 and 0.5, 200 and 200.5, and so on. The 4,100
  // rows thus form 2,050 runs, 50 more than the cap.
  for (int i = 0; i < 4100; ++i) many.push_back(row(i, "P", i * 100.0 + (i % 2) * -99.5));
  EXPECT_EQ(bracketRuns(many).size(), BracketScan::maxRuns);
}

TEST(MergeDialogScan, SuggestsBracketsOfARun) {
  std::vector<ImageSummary> run = {row(1, "A.DNG", 0), row(2, "B.DNG", 1), row(3, "C.DNG", 2)};
  auto found = bracketSuggestions(run, {meta(1.0 / 250), meta(1.0 / 60), meta(1.0 / 15)});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ids, (std::vector<ImageID>{{1}, {2}, {3}}));
  EXPECT_EQ(found[0].names, (std::vector<std::string>{"A.DNG", "B.DNG", "C.DNG"}));
  // The span runs from the shortest to the longest shutter: log2(250 / 15) is about 4.06 EV.
  EXPECT_NEAR(found[0].evSpan, std::log2(250.0 / 15), 0.01);
  EXPECT_TRUE(bracketSuggestions(run, {std::nullopt, std::nullopt, std::nullopt}).empty());
}

TEST(MergeDialogRun, StartingExposureAndStack) {
  struct Case {
    // NaN needs its own case because `std::clamp` would hand it back unchanged; the wanted result
    // is 0.
    double baseline;
    float want;
  } cases[] = {{7.3, 5}, {-0.5, 0}, {2.25, 2.25f}, {std::nan(""), 0}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(startingExposure(c.baseline), c.want) << c.baseline;
  // The merged id is also among the sources, and must appear once, at the front.
  EXPECT_EQ(stackMembers(ImageID{9}, {{1}, {9}, {2}}), (std::vector<ImageID>{{9}, {1}, {2}}));
}

}  // namespace
}  // namespace zelto
