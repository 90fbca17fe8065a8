// The export dialog's rules that need no Qt: the fields and the engine's
// values, template checks, the texts of the dialog, the order and the jobs
// of a run.
#include <gtest/gtest.h>

#include "app/export/export_fields.h"
#include "app/export/export_jobs.h"

namespace zelto {
namespace {

// `i` counts from 0: the tests below rely on 0 being the full-size JPEG, 1 the web preset and 2
// the 16-bit TIFF for print.
const ExportPreset& builtIn(int i) { return ExportPreset::builtIns()[static_cast<std::size_t>(i)]; }

// The model's constructor applies the first built-in over default fields. Equality here means that
// this step changes nothing, so a default altered on one side alone fails the test.
TEST(ExportFields, TheFirstBuiltInDescribesTheInitialFields) {
  const ExportFields initial;
  EXPECT_EQ(appliedPreset(initial, builtIn(0)), initial);
  const ExportPreset p = makePreset(initial, builtIn(0).id, "Full-size JPEG", "");
  EXPECT_EQ(p.settings.format, builtIn(0).settings.format);
  EXPECT_EQ(p.naming, builtIn(0).naming);
}

// One `ExportFields` is changed step by step, and later blocks build on what earlier ones left.
// `longEdge` is 3000 from the start, but becomes a limit only after `limitSize` turns on.
TEST(ExportFields, MakePresetMapsTheFields) {
  ExportFields f;
  f.quality = 92.7;
  f.copyright = "";
  f.creator = " ";
  f.limitSize = false;
  f.longEdge = 3000;
  ExportPreset p = makePreset(f, "ID", "Mine", "Zelto 0.1.0");
  EXPECT_EQ(p.settings.format, ExportFormat::jpeg(92));
  EXPECT_EQ(p.settings.longEdgeLimit, std::nullopt);
  EXPECT_EQ(p.settings.metadata.copyright, std::nullopt);
  EXPECT_EQ(p.settings.metadata.creator, " ");  // not trimmed
  EXPECT_EQ(p.settings.metadata.software, "Zelto 0.1.0");

  f.formatKind = FormatKind::png;
  f.sixteenBit = true;
  f.limitSize = true;
  // Far beyond the JPEG range, yet PNG is chosen by now, so the number must leave no trace in the
  // format.
  f.quality = 300;
  p = makePreset(f, "ID", "Mine", "Zelto");
  EXPECT_EQ(p.settings.format, ExportFormat::png(ExportBitDepth::sixteen));
  EXPECT_EQ(p.settings.longEdgeLimit, 3000);

  // Watermarks: none, blank text, a drawn text with the dialog's font.
  f.watermarkKind = WatermarkKind::text;
  // A space, a line break and a tab together still count as an empty text.
  f.watermarkText = " \n\t ";
  EXPECT_EQ(currentWatermark(f), std::nullopt);
  f.watermarkText = "\u00A9 Ann";
  f.watermarkPosition = Watermark::Position::topLeft;
  auto w = currentWatermark(f);
  ASSERT_TRUE(w);
  EXPECT_EQ(std::get<Watermark::Text>(w->content).text, "\u00A9 Ann");
  EXPECT_EQ(w->fontName, "HelveticaNeue-Medium");
  EXPECT_EQ(w->size, 20);
  // The text typed above is still set: the kind alone decides which content is looked at.
  f.watermarkKind = WatermarkKind::image;
  EXPECT_EQ(currentWatermark(f), std::nullopt);  // no image path yet
  f.filenameTemplate = "{abc}";
  EXPECT_THROW(makePreset(f, "ID", "Mine", "Zelto"), TemplateError);
}

// Applies the web preset and then the print preset over typed values, so what a preset sets can be
// told from what it leaves. `quality` goes from 70 to 85 with the first and stays 85 with the
// second.
TEST(ExportFields, ApplyingAPresetKeepsWhatItDoesNotSay) {
  ExportFields f;
  f.quality = 70;
  f.watermarkKind = WatermarkKind::text;
  f.watermarkText = "Ann";
  f.watermarkMargin = 7;
  const ExportFields web = appliedPreset(f, builtIn(1));
  EXPECT_EQ(web.quality, 85);
  EXPECT_TRUE(web.limitSize);
  EXPECT_EQ(web.longEdge, 2048);
  EXPECT_EQ(web.sharpening, OutputSharpening::screen);
  EXPECT_EQ(web.metadataMode, MetadataPolicy::Mode::stripLocation);
  EXPECT_EQ(web.watermarkKind, WatermarkKind::none);  // the preset has none ...
  EXPECT_EQ(web.watermarkText, "Ann");                // ... the typed text and placement stay
  EXPECT_EQ(web.watermarkMargin, 7);

  const ExportFields print = appliedPreset(web, builtIn(2));
  EXPECT_EQ(print.formatKind, FormatKind::tiff);
  EXPECT_TRUE(print.sixteenBit);
  EXPECT_EQ(print.colorSpace, ExportColorSpace::adobeRGB);
  EXPECT_EQ(print.sharpening, OutputSharpening::print);
  EXPECT_EQ(print.quality, 85);  // TIFF leaves the JPEG quality alone
  EXPECT_FALSE(print.limitSize);
  EXPECT_EQ(print.longEdge, 2048);  // kept for when the limit is switched on
}

TEST(ExportFields, TemplateErrorsInTheirPrintedFormFileNameFirst) {
  struct Case {
    const char* filename;
    const char* folder;
    std::optional<std::string> error;
  };
  // An empty folder template is fine, while an empty file-name template is an error. The row with
  // "{name}" and "{def" shows that the folder is checked too, which the row before it, where both
  // are broken, cannot show.
  const Case cases[] = {
      {"{name}", "", std::nullopt},
      {"{date:yyyy}_{seq:3}", "{camera}/{date:yyyy}", std::nullopt},
      {"{abc}", "", "unknownToken(\"abc\")"},
      {"{abc}", "{def", "unknownToken(\"abc\")"},  // the file name's error wins
      {"{name}", "{def", "unterminatedToken"},
      {"", "", "emptyTemplate"},
      {"{seq:0}", "", "invalidArgument(token: \"seq\", argument: \"0\")"},
  };
  for (const Case& c : cases) {
    // Names the file-name template in a failure's output, since all cases share one assertion.
    SCOPED_TRACE(c.filename);
    ExportFields f;
    f.filenameTemplate = c.filename;
    f.folderTemplate = c.folder;
    EXPECT_EQ(templateError(f), c.error);
  }
}

TEST(ExportTexts, ResultAndProgressLines) {
  struct Case {
    ExportProgress progress;
    const char* line;
  };
  const Case cases[] = {
      {{.total = 18, .completed = 12, .skipped = 2, .failed = 1, .cancelled = 3},
       "Exported 12, skipped 2, 1 failed, 3 cancelled"},
      {{.total = 5, .completed = 5}, "Exported 5"},
      {{.total = 2, .failed = 2}, "Exported 0, 2 failed"},
      {{.total = 1234, .completed = 1234}, "Exported 1234"},  // no grouping
  };
  for (const Case& c : cases) EXPECT_EQ(resultLine(c.progress), c.line);
  // 10 completed, 2 skipped and 1 failed make 13; the running job is not counted.
  EXPECT_EQ(progressLine({.total = 40, .running = 1, .completed = 10, .skipped = 2, .failed = 1}),
            "Exporting 13 of 40\u2026");

  // A `Result` lists the copied files, the skipped files and the failure lines, in this order.
  // Only their sizes matter to the text, so `mixed` gets by with empty paths.
  OriginalsExporter::Result one{{"/o/a.cr2"}, {}, {}};
  OriginalsExporter::Result none{{}, {}, {"a: file not found", "b: file not found", "c: file not found"}};
  OriginalsExporter::Result mixed{std::vector<std::filesystem::path>(7), std::vector<std::filesystem::path>(2), {"x"}};
  EXPECT_EQ(originalsLine(one), "Copied 1 original");
  EXPECT_EQ(originalsLine(none), "Copied 0 originals, 3 failed");
  EXPECT_EQ(originalsLine(mixed), "Copied 7 originals, skipped 2, 1 failed");

  EXPECT_EQ(photoCountText(0), "0 photos");
  EXPECT_EQ(photoCountText(1), "1 photo");
  EXPECT_EQ(photoCountText(12), "12 photos");
  EXPECT_EQ(softwareTag("0.1.0"), "Zelto 0.1.0");
  EXPECT_EQ(softwareTag(""), "Zelto");
  EXPECT_EQ(trimmedPresetName("  Web \t"), "Web");
  EXPECT_EQ(trimmedPresetName("\nWeb"), "\nWeb");  // line breaks are not white space here
  EXPECT_EQ(presetName(ExportPreset::builtIns(), builtIn(1).id), "Web 2048px");
  EXPECT_EQ(presetName(ExportPreset::builtIns(), "other"), "Custom");

  std::vector<std::string> labels;
  // Order and wording are checked in one comparison: three rows from top to bottom, each from left
  // to right.
  for (auto p : allWatermarkPositions()) labels.push_back(positionLabel(p));
  EXPECT_EQ(labels, (std::vector<std::string>{"Top left", "Top", "Top right", "Left", "Center", "Right",
                                              "Bottom left", "Bottom", "Bottom right"}));
  // Raw values match exactly, so "TIFF" is found and "tiff" is not.
  EXPECT_EQ(formatKindFromRawValue("TIFF"), FormatKind::tiff);
  EXPECT_EQ(formatKindFromRawValue("tiff"), std::nullopt);
  EXPECT_EQ(watermarkKindFromRawValue("Image"), WatermarkKind::image);
  EXPECT_EQ(rawValue(WatermarkKind::none), "None");
}

TEST(ExportJobs, TargetsFollowTheListOrder) {
  const std::vector<ImageID> list{ImageID{5}, ImageID{3}, ImageID{9}, ImageID{1}};
  // A selection made from the last photo to the first, plus one outside the list.
  EXPECT_EQ(inListOrder({ImageID{1}, ImageID{42}, ImageID{9}, ImageID{5}}, list),
            (std::vector<ImageID>{ImageID{5}, ImageID{9}, ImageID{1}, ImageID{42}}));
  EXPECT_TRUE(inListOrder({}, list).empty());
}

// The three photos take different paths: 10 has facts but no recipe, 11 has unreadable edits, 12
// has a recipe but no facts. One call thus covers the default recipe, the gap in the numbering and
// the empty camera and exposure.
TEST(ExportJobs, OneJobPerReadablePhotoNumberedByPosition) {
  std::vector<ImageSummary> rows(3);
  for (int i = 0; i < 3; ++i) {
    rows[i].id = ImageID{i + 10};
    rows[i].fileName = "p" + std::to_string(i) + ".cr2";
    rows[i].absolutePath = "/photos/" + rows[i].fileName;
    rows[i].rating = i;
  }
  rows[2].label = ColorLabel::purple;
  EditRecipe edited;
  edited.detail.denoise = 0.5f;
  PhotoFacts facts;
  facts.model = "Canon EOS 30D";
  facts.lens = "EF-S18-55mm";
  facts.shutter = 1.0 / 400;
  facts.aperture = 22;
  facts.iso = 640;
  facts.focalLength = 18;
  const ExportPreset& preset = builtIn(0);
  ExportJobBatch b = buildExportJobs(rows, {{ImageID{12}, edited}}, {{ImageID{11}, "schema 2 is newer"}},
                                     {{ImageID{10}, facts}}, preset, "/out");
  ASSERT_EQ(b.jobs.size(), 2u);
  EXPECT_EQ(b.jobs[0].sequence, 1);
  EXPECT_EQ(b.jobs[1].sequence, 3);  // the left-out photo keeps its number
  EXPECT_EQ(b.failures, (std::vector<std::string>{"p1.cr2: saved edits could not be read (schema 2 is newer)"}));
  EXPECT_EQ(b.jobs[0].recipe, EditRecipe::defaultRecipe());  // no saved edits
  EXPECT_EQ(b.jobs[1].recipe, edited);
  EXPECT_EQ(b.jobs[0].source.info.camera, "Canon EOS 30D");
  EXPECT_EQ(b.jobs[0].source.info.lens, "EF-S18-55mm");
  // Four different values, so that two of them swapped while being copied from the facts would
  // show.
  EXPECT_EQ(b.jobs[0].source.info.exposure, (ShotExposure{1.0 / 400, 22.0, 640, 18.0}));
  EXPECT_EQ(b.jobs[1].source.info.camera, "");
  EXPECT_EQ(b.jobs[1].source.info.exposure, ShotExposure{});
  EXPECT_EQ(b.jobs[1].source.info.label, "purple");
  EXPECT_EQ(b.jobs[1].source.info.rating, 2);
  EXPECT_EQ(b.jobs[1].source.url, "/photos/p2.cr2");
  EXPECT_EQ(b.jobs[1].destinationRoot, "/out");
  EXPECT_EQ(b.names.at(b.jobs[1].id), "p2.cr2");
  // File names and queue states are both looked up by job id, so two jobs sharing one would be
  // mixed up.
  EXPECT_NE(b.jobs[0].id, b.jobs[1].id);
}

}  // namespace
}  // namespace zelto
