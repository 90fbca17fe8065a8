/*
 * Checks how export settings are normalised, carried through JSON and kept as presets on disk,
 * along with the error, job state and bitmap value types. ExportSettings::make and the JSON reader
 * are tested apart because they follow different rules: make clamps and drops values, while
 * parsing keeps a number as it is and throws on a wrong shape. The preset store test builds on
 * both, since its files hold that same JSON, and one that fails to parse is left out of the list
 * without stopping the rest.
 */
#include "export/export_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "export/export_bitmap.h"
#include "export/export_error.h"
#include "export/export_job.h"
#include "export/export_preset.h"
#include "platform/fs/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

Watermark textMark(std::string text) {
  Watermark w;
  w.content = Watermark::Text{std::move(text)};
  return w;
}

// Out-of-range JPEG quality is clamped to 1..100 rather than refused: -5 gives 1 and 101 gives
// 100. A long edge limit below 1 turns into no limit, so 0 and -1 both read back as nullopt while
// 1 stays.
TEST(ExportSettings, MakeNormalises) {
  struct Case { std::int64_t in, out; };
  for (const auto& c : {Case{0, 1}, Case{-5, 1}, Case{101, 100}, Case{1, 1}, Case{92, 92}, Case{100, 100}}) {
    const auto s = ExportSettings::make(ExportFormat::jpeg(c.in), {}, {}, {}, {}, {});
    EXPECT_EQ(s.format.quality, c.out) << c.in;
  }
  const auto tiff = ExportFormat::tiff(ExportBitDepth::sixteen);
  EXPECT_EQ(ExportSettings::make(tiff, {}, {}, {}, {}, {}).format, tiff);
  EXPECT_EQ(ExportSettings::make(tiff, 0, {}, {}, {}, {}).longEdgeLimit, std::nullopt);
  EXPECT_EQ(ExportSettings::make(tiff, -1, {}, {}, {}, {}).longEdgeLimit, std::nullopt);
  EXPECT_EQ(ExportSettings::make(tiff, 1, {}, {}, {}, {}).longEdgeLimit, 1);

  Watermark image;
  image.content = Watermark::Image{""};
  EXPECT_FALSE(ExportSettings::make(tiff, {}, {}, {}, {}, textMark("")).watermark);
  // White space alone counts as no watermark, but text that merely starts with blanks is kept.
  EXPECT_FALSE(ExportSettings::make(tiff, {}, {}, {}, {}, textMark(" \n\t ")).watermark);
  EXPECT_FALSE(ExportSettings::make(tiff, {}, {}, {}, {}, image).watermark);
  EXPECT_TRUE(ExportSettings::make(tiff, {}, {}, {}, {}, textMark("  x")).watermark);

  EXPECT_FALSE(ExportFormat::jpeg(90).isSixteenBit());
  EXPECT_FALSE(ExportFormat::png(ExportBitDepth::eight).isSixteenBit());
  EXPECT_TRUE(ExportFormat::png(ExportBitDepth::sixteen).isSixteenBit());
  EXPECT_TRUE(tiff.isSixteenBit());
  EXPECT_EQ(exportBitDepthFromInt(12), std::nullopt);
}

TEST(ExportSettings, FormatJson) {
  // Parsing does not clamp: 150 survives here, and it takes a pass through make to bring it down
  // to 100.
  EXPECT_EQ(parseJSON(R"({"jpeg":{"quality":150}})").get<ExportFormat>(), ExportFormat::jpeg(150));
  // An unknown key beside the format is ignored, so the count in the error below covers known
  // format keys only.
  EXPECT_EQ(parseJSON(R"({"jpeg":{"quality":90},"other":1})").get<ExportFormat>(), ExportFormat::jpeg(90));
  for (const char* bad : {"{}", R"({"jpeg":{"quality":90},"png":{"bitDepth":8}})"}) {
    try {
      parseJSON(bad).get<ExportFormat>();
      ADD_FAILURE() << bad;
    } catch (const JsonError& e) {
      EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
  }
  // There is no 12-bit depth, and a missing depth has no default, so both throw.
  EXPECT_THROW(parseJSON(R"({"tiff":{"bitDepth":12}})").get<ExportFormat>(), JsonError);
  EXPECT_THROW(parseJSON(R"({"png":{}})").get<ExportFormat>(), JsonError);
  EXPECT_EQ(Json(ExportFormat::tiff(ExportBitDepth::sixteen)), parseJSON(R"({"tiff":{"bitDepth":16}})"));
}

TEST(ExportSettings, SettingsAndNamingJson) {
  MetadataPolicy strip{MetadataPolicy::Mode::stripAll, {}, {}, {}};
  EXPECT_EQ(Json(strip), parseJSON(R"({"mode":"stripAll"})"));
  EXPECT_EQ(Json(strip).get<MetadataPolicy>(), strip);

  const auto s = ExportSettings::make(ExportFormat::png(ExportBitDepth::eight), {}, ExportColorSpace::displayP3,
                                      OutputSharpening::screen, {MetadataPolicy::Mode::keepAll, "© A", {}, "Z"},
                                      {});
  const Json j = s;
  EXPECT_FALSE(j.contains("longEdgeLimit"));
  EXPECT_FALSE(j.contains("watermark"));
  EXPECT_EQ(j.get<ExportSettings>(), s);

  // An explicit null must mean the same as an absent key.
  Json nullLimit = j;
  nullLimit["longEdgeLimit"] = nullptr;
  EXPECT_EQ(nullLimit.get<ExportSettings>().longEdgeLimit, std::nullopt);
  // These four keys have no default, unlike longEdgeLimit and watermark, which the JSON above
  // leaves out.
  for (const char* key : {"sharpening", "format", "colorSpace", "metadata"}) {
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW(missing.get<ExportSettings>(), JsonError) << key;
  }
  Json withMark = j;
  withMark["watermark"] = textMark("hello");
  EXPECT_EQ(withMark.get<ExportSettings>().watermark, textMark("hello"));
  EXPECT_EQ(Json(textMark("x"))["content"], parseJSON(R"({"text":{"_0":"x"}})"));

  const Json naming = parseJSON(R"({"filename":"{name}","folder":"","collision":"skip"})");
  EXPECT_EQ(naming.get<ExportNaming>().collision, CollisionPolicy::skip);
  // The file name template is checked while parsing, so an unknown placeholder fails before an
  // export can use it.
  EXPECT_THROW(parseJSON(R"({"filename":"{nope}","folder":"","collision":"skip"})").get<ExportNaming>(),
               TemplateError);
}

TEST(ExportPreset, BuiltInsAndTheirJson) {
  const auto& b = ExportPreset::builtIns();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].name, "Full-size JPEG");
  EXPECT_EQ(b[1].id, "00000000-0000-0000-0000-0000000000A2");
  EXPECT_EQ(b[1].settings.longEdgeLimit, 2048);
  EXPECT_EQ(b[2].settings.format, ExportFormat::tiff(ExportBitDepth::sixteen));
  EXPECT_EQ(b[2].settings.colorSpace, ExportColorSpace::adobeRGB);
  const Json j = b[1];
  EXPECT_EQ(j["settings"]["metadata"], parseJSON(R"({"mode":"stripLocation"})"));
  EXPECT_EQ(j["naming"], parseJSON(R"({"collision":"rename","filename":"{name}","folder":""})"));
  EXPECT_EQ(j.get<ExportPreset>(), b[1]);
}

// Varies the id and name only. The settings come from the first built-in, and the later checks for
// absent longEdgeLimit and watermark keys in the saved file rely on that.
ExportPreset preset(const std::string& id, const std::string& name) {
  ExportPreset p = ExportPreset::builtIns()[0];
  p.id = id;
  p.name = name;
  return p;
}

TEST(ExportPresetStore, ListsSavesAndSkipsBadFiles) {
  TempDir tmp;
  // Neither folder level exists yet. Listing, loading and removing must cope with that, and the
  // first save has to create both.
  ExportPresetStore store(tmp.path() / "missing" / "presets");
  EXPECT_TRUE(store.loadAll().empty());
  EXPECT_EQ(store.load("3F2504E0-4F89-41D3-9A0C-0305E82C3301"), std::nullopt);
  EXPECT_NO_THROW(store.remove("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));

  store.save(preset("3F2504E0-4F89-41D3-9A0C-0305E82C3301", "web 10"));
  store.save(preset("3F2504E0-4F89-41D3-9A0C-0305E82C3302", "Web 9"));
  store.save(preset("3F2504E0-4F89-41D3-9A0C-0305E82C3303", ""));
  auto second = preset("3F2504E0-4F89-41D3-9A0C-0305E82C3303", "");
  second.settings.sharpening = OutputSharpening::print;
  store.save(second);  // replaces the first version

  const auto dir = store.directory();
  // From here to the folder, nothing may show up in loadAll or make it throw: broken JSON, a
  // template with {seq:0}, two formats at once, an upper-case extension, a foreign extension and a
  // folder named like a preset.
  writeFileAtomically(dir / "bad.json", "{not json");
  auto badTemplate = Json(preset("3F2504E0-4F89-41D3-9A0C-0305E82C3304", "bad"));
  badTemplate["naming"]["filename"] = "{seq:0}";
  writeFileAtomically(dir / "badtemplate.json", badTemplate.dump());
  auto twoFormats = Json(preset("3F2504E0-4F89-41D3-9A0C-0305E82C3305", "two"));
  twoFormats["settings"]["format"]["png"] = {{"bitDepth", 8}};
  writeFileAtomically(dir / "two.json", twoFormats.dump());
  writeFileAtomically(dir / "upper.JSON", Json(preset("3F2504E0-4F89-41D3-9A0C-0305E82C3306", "u")).dump());
  writeFileAtomically(dir / "other.txt", Json(preset("3F2504E0-4F89-41D3-9A0C-0305E82C3307", "t")).dump());
  std::filesystem::create_directory(dir / "folder.json");
  // Inner id differs from the file name: the inner id wins.
  writeFileAtomically(dir / "3F2504E0-4F89-41D3-9A0C-0305E82C33FF.json",
                      Json(preset("3f2504e0-4f89-41d3-9a0c-0305e82c3308", "Inner")).dump());

  const auto all = store.loadAll();
  std::vector<std::string> names;
  for (const auto& p : all) names.push_back(p.name);
  // Compared without case and with digits as plain characters, "web 10" would come before "Web 9",
  // because 1 sorts below 9.
  EXPECT_EQ(names, (std::vector<std::string>{"", "Inner", "Web 9", "web 10"}));
  EXPECT_EQ(all[0].settings.sharpening, OutputSharpening::print);
  // The argument picks the file by its name, but the id returned comes from inside it, upper-cased
  // from the lower-case form written above.
  EXPECT_EQ(store.load("3F2504E0-4F89-41D3-9A0C-0305E82C33FF")->id, "3F2504E0-4F89-41D3-9A0C-0305E82C3308");

  const std::string text = readFile(dir / "3F2504E0-4F89-41D3-9A0C-0305E82C3301.json");
  EXPECT_EQ(text.find("longEdgeLimit"), std::string::npos);
  EXPECT_EQ(text.find("watermark"), std::string::npos);
  EXPECT_NE(text.find("\n  \"id\""), std::string::npos);  // pretty-printed, sorted
  EXPECT_LT(text.find("\"id\""), text.find("\"name\""));

  store.remove("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
  // Four presets were listed before, so one removal leaves three.
  EXPECT_EQ(store.loadAll().size(), 3u);
}

TEST(ExportJobTypes, ErrorsStatesAndBitmaps) {
  EXPECT_STREQ(ExportError::cancelled().what(), "cancelled");
  EXPECT_STREQ(ExportError::writeFailed("M").what(), "write failed: M");
  EXPECT_EQ(ExportError::invalidDestination("x").description(), "invalid destination: x");
  EXPECT_NE(ExportError::encodeFailed("m"), ExportError::renderFailed("m"));
  EXPECT_EQ(ExportError::encodeFailed("m"), ExportError::encodeFailed("m"));

  ExportImageInfo a, b;
  // A date at the clock's epoch must still differ from the default one, so a zero time cannot
  // stand for "no date".
  b.captureDate = std::chrono::system_clock::time_point{};
  EXPECT_NE(a, b);
  EXPECT_TRUE(ExportJobState::cancelled().isFinished());
  EXPECT_FALSE(ExportJobState::running(ExportStage::encoding, 0.6).isFinished());
  EXPECT_NE(ExportJobState::running(ExportStage::encoding, 0.6), ExportJobState::running(ExportStage::rendering, 0.6));

  // The callback packs red in the low byte and green in the next. At 16 bits each channel widens
  // from 255 to 65535 and alpha is full, so a row takes 2 pixels × 4 channels × 2 bytes = 16
  // bytes.
  const ExportBitmap px(2, 1, 16, ExportColorSpace::sRGB,
                        [](std::int64_t x, std::int64_t) { return x == 0 ? 0x0000FFu : 0x00FF00u; });
  EXPECT_EQ(px.bytesPerRow(), 16);
  const std::uint16_t expected[8] = {65535, 0, 0, 65535, 0, 65535, 0, 65535};
  EXPECT_EQ(std::memcmp(px.data().data(), expected, 16), 0);

  // A 1 × 1 image at 8 bits needs 4 bytes, and a larger buffer is accepted. A 2 × 2 image needs
  // 16, so 15 is refused.
  EXPECT_NO_THROW(ExportBitmap(1, 1, 8, ExportColorSpace::sRGB, std::vector<std::uint8_t>(10)));
  EXPECT_THROW(ExportBitmap(2, 2, 8, ExportColorSpace::sRGB, std::vector<std::uint8_t>(15)), std::invalid_argument);
  EXPECT_THROW(ExportBitmap(1, 1, 12, ExportColorSpace::sRGB, std::vector<std::uint8_t>(16)), std::invalid_argument);
  // 2^40 × 2^40 does not fit in 64 bits. A size that wrapped to 0 would make these 16 bytes look
  // sufficient.
  EXPECT_THROW(ExportBitmap(1LL << 40, 1LL << 40, 16, ExportColorSpace::sRGB, std::vector<std::uint8_t>(16)),
               std::invalid_argument);
}

}  // namespace
}  // namespace zelto
