// The export model over a real catalog, real files and real folders: the
// settings and presets, the destination with the shoot event's export
// folder, and the runs: on llvmpipe through the GPU renderer, checked with
// exiftool, and through a stub renderer where jobs must end a chosen way.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <numeric>
#include <tiffio.h>

#include "app/export/export_test_support.h"
#include "build_config.h"
#include "export/gpu_export_renderer.h"
#include "raw/libraw_decoder.h"
#include "catalog/catalog_test_support.h"
#include "perf/perf_recorder.h"
#include "photo/event_info.h"
#include "photo/event_workflow_settings.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing_support::ExportFixture;
using testing_support::settle;
using testing_support::waitUntil;

// Counts from 0 and does not check the index. The tests rely on the order: 0 is the full-size
// JPEG, 1 the size-limited preset with a long edge of 2048, 2 the 16-bit TIFF.
const ExportPreset& builtIn(int i) { return ExportPreset::builtIns()[static_cast<std::size_t>(i)]; }

// The recorder is shared by the whole process, so a value can include earlier tests; compare a
// reading taken before with one taken after. A counter that was never touched reads as 0.
std::int64_t counter(const char* name) {
  // Kept in a local copy, because the iterator found below has to point into a map that is still
  // alive when it is read.
  const auto counters = PerfRecorder::shared().snapshot(false).counters;
  auto it = counters.find(name);
  return it == counters.end() ? 0 : it->second;
}

// A small uncompressed DNG that LibRaw decodes, in `folder`.
fs::path writeDng(const fs::path& file) {
  DngOptions o;
  o.width = 64;
  o.height = 48;
  o.make = "Zelto";
  // The {camera} token takes this text, which is why an exported file can be named "Test
  // Camera_gps.jpg".
  o.model = "Test Camera";
  writeTestFile(file, makeDng(o));
  return file;
}

// Returns the normal output followed by the errors, so a failed expectation that prints the result
// also shows what exiftool complained about. The arguments go to the process as a list, without a
// shell, so spaces in paths need no quoting.
std::string exiftool(const QStringList& args) {
  QProcess p;
  p.start("exiftool", args);
  p.waitForFinished(20000);
  return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
}

// The GPU renderer over LibRaw with one engine: each engine compiles its
// shaders on llvmpipe, and one is enough for these few photos.
ExportModelOptions gpuOptions() {
  ExportModelOptions o;
  o.makeRenderer = [] { return std::make_shared<GpuExportRenderer>(std::make_shared<LibRawDecoder>(), 1); };
  return o;
}

// Names only, one level deep, and sorted because directory_iterator gives no fixed order. With the
// error code overload a folder that does not exist yields an empty list instead of an exception.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExportModel, StartsFromTheFirstBuiltInAndTheStoredDestination) {
  ExportFixture f;
  // Stored before f.open(), since the test is about what the model picks up when it starts.
  f.catalog.defaults->set("exportDestination", "/home/ann/Exports");
  // A stored preset file that claims a built-in's id is never listed.
  ExportPreset impostor = builtIn(1);
  // Only the name changes; the copied id is still that of the second built-in, and that clash is
  // the case under test.
  impostor.name = "Impostor";
  ExportPresetStore(f.presets).save(impostor);
  f.open();
  ExportModel& m = *f.model;
  EXPECT_EQ(m.selectedPresetID(), builtIn(0).id);
  EXPECT_EQ(m.fields(), ExportFields{});
  EXPECT_EQ(m.destination(), fs::path("/home/ann/Exports"));
  // The three built-ins alone; a listed impostor would make four.
  EXPECT_EQ(m.presets().size(), 3u);
  EXPECT_FALSE(m.isPresented() || m.isRunning() || m.message() || m.progress() || m.queue());
  EXPECT_EQ(m.formatKindText(), "JPEG");
  EXPECT_EQ(m.watermarkKindText(), "None");
  EXPECT_EQ(m.watermarkPositionText(), "bottomRight");
  EXPECT_EQ(m.softwareTag(), std::string("Zelto ") + ZELTO_VERSION_STRING);

  // Setters notify only on a change; unknown labels change nothing.
  QSignalSpy quality(&m, &ExportModel::qualityChanged);
  // 92 is already the quality of the first built-in, so this is a set without a change and must
  // not emit the signal.
  m.setQuality(92);
  m.setFormatKindText("GIF");
  EXPECT_EQ(quality.count(), 0);
  m.setQuality(80);
  EXPECT_EQ(quality.count(), 1);
  EXPECT_EQ(m.formatKindText(), "JPEG");
}

TEST(ExportModel, ThePickerOpensInPicturesFirstThenInTheLastChosenFolder) {
  ExportFixture f;
  const fs::path home = f.catalog.home.path();
  // The pictures folder gets a name other than "Pictures", so the test passes only if the model
  // reads it from this file and expands $HOME.
  writeTestFile(home / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  fs::create_directories(home / "Bilder");
  f.open();
  ExportModel& m = *f.model;
  // Without a stored destination the picker has nothing to go back to, which makes the pictures
  // folder the expected start.
  ASSERT_FALSE(m.destination());
  auto local = [](const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); };
  EXPECT_EQ(m.pickerFolder(), local(home / "Bilder"));
  fs::create_directories(home / "out");
  m.chooseDestination(home / "out");
  EXPECT_EQ(m.pickerFolder(), local(home / "out"));
  // The destination setting still names this folder; only the folder on disk is gone, and the
  // picker has to notice that when asked.
  fs::remove(home / "out");
  EXPECT_EQ(m.pickerFolder(), local(home / "Bilder")) << "a vanished folder is not offered";
}

TEST(ExportModel, PresetsApplySaveAndDelete) {
  ExportFixture f;
  f.open();
  ExportModel& m = *f.model;
  // Applying a preset takes effect at once, so the settings can be read on the next lines without
  // waiting.
  m.setSelectedPresetIDText(QString::fromStdString(builtIn(1).id));
  EXPECT_EQ(m.quality(), 85);
  EXPECT_TRUE(m.limitSize());
  EXPECT_EQ(m.longEdge(), 2048);
  EXPECT_EQ(m.sharpeningText(), "screen");
  EXPECT_EQ(m.metadataModeText(), "stripLocation");
  m.setSelectedPresetIDText(QString::fromStdString(builtIn(2).id));
  EXPECT_EQ(m.formatKindText(), "TIFF");
  EXPECT_TRUE(m.sixteenBit());
  EXPECT_EQ(m.colorSpaceText(), "adobeRGB");
  EXPECT_EQ(m.sharpeningText(), "print");
  EXPECT_EQ(m.quality(), 85);

  m.deleteSelectedPreset();  // a built-in: nothing
  // Saving and deleting finish later, as the waits further down show. Where nothing should happen
  // there is no condition to wait for, so an unwanted change is given a moment to appear.
  settle(50);
  EXPECT_EQ(m.selectedPresetID(), builtIn(2).id);

  m.setNewPresetName("   ");
  m.savePreset();  // a name of blanks: nothing
  settle(50);
  EXPECT_EQ(m.presets().size(), 3u);

  m.setCopyrightText("\u00A9 Ann");
  m.setNewPresetName("  Print for Ann  ");
  m.savePreset();
  // The save is complete when the list has grown and the name field has been emptied; waiting for
  // both keeps the checks below from reading a half-finished state.
  ASSERT_TRUE(waitUntil([&] { return m.presets().size() == 4 && m.newPresetName().empty(); }));
  // The blanks around the typed name are trimmed, while those inside it stay.
  EXPECT_EQ(m.presets().back().name, "Print for Ann");
  EXPECT_EQ(m.selectedPresetID(), m.presets().back().id);
  EXPECT_EQ(m.presets().back().settings.metadata.copyright, "\u00A9 Ann");
  // The file is named after the preset's id, not after the name the user typed.
  EXPECT_TRUE(fs::exists(f.presets / (m.selectedPresetID() + ".json")));

  // A template error keeps the preset from being saved.
  m.setFilenameTemplateText("{abc}");
  m.setNewPresetName("Broken");
  m.savePreset();
  // The template is checked within the call itself, so the message is there without a wait.
  EXPECT_EQ(m.message(), "unknownToken(\"abc\")");
  m.setFilenameTemplateText("{name}");

  // Copied first, because deleting moves the selection to the first built-in and the id would no
  // longer be available for the file check at the end.
  const std::string saved = m.selectedPresetID();
  m.deleteSelectedPreset();
  ASSERT_TRUE(waitUntil([&] { return m.presets().size() == 3; }));
  EXPECT_EQ(m.selectedPresetID(), builtIn(0).id);
  EXPECT_EQ(m.formatKindText(), "JPEG");  // "Full-size JPEG" applied again
  EXPECT_EQ(m.quality(), 92);
  EXPECT_FALSE(fs::exists(f.presets / (saved + ".json")));
}

TEST(ExportModel, EventExportFoldersFollowTheCurrentPhoto) {
  ExportFixture f;
  const fs::path root = f.catalog.home.path() / "Pictures";
  // An event recognised by its folder name. The photo lies one level deeper, in DCIM, so the model
  // has to walk up from the photo's folder to find it.
  const fs::path trip = root / "2024-05-01 - Trip - import";
  const fs::path shoot = root / "Shoot";  // recognised by its event file
  const fs::path loose = root / "Loose";
  fs::create_directories(shoot);
  EventInfo info("Shoot");
  // The event file names its own export folder, which is then used in place of a name derived from
  // the import folder.
  info.exportFolderName = "Shoot exports";
  info.write(shoot);
  writeTestFile(trip / "DCIM" / "a.dng", "a");
  writeTestFile(shoot / "b.dng", "b");
  writeTestFile(loose / "c.dng", "c");
  f.add({trip / "DCIM" / "a.dng", shoot / "b.dng", loose / "c.dng"});
  f.catalog.defaults->set("exportDestination", "/general");
  f.catalog.defaults->set("eventExportFolders", 42);  // the wrong kind counts as empty
  EventWorkflowSettings settings;
  settings.enabled = true;
  settings.save(*f.catalog.defaults);
  f.open();
  ExportModel& m = *f.model;
  QSignalSpy contexts(&m, &ExportModel::eventContextChanged);

  f.select({0});
  m.refreshEventContext(f.library());
  // The event is looked up in the background, so the context shows up some time after
  // refreshEventContext() returns.
  ASSERT_TRUE(waitUntil([&] { return m.eventContext().has_value(); }));
  EXPECT_EQ(m.eventContext()->importFolder, trip);
  // The export folder sits beside the import folder, with "import" at the end of the name replaced
  // by "export".
  EXPECT_EQ(m.destination(), root / "2024-05-01 - Trip - export");
  EXPECT_TRUE(m.isEventExportFolder());
  EXPECT_FALSE(fs::exists(root / "2024-05-01 - Trip - export"));  // made only when exporting

  // A folder chosen for the event is remembered for the event only.
  m.chooseDestination(root / "Picked");
  // One signal for the context that appeared with the refresh and one for the folder just chosen.
  EXPECT_EQ(contexts.count(), 2);
  EXPECT_EQ(m.eventContext()->exportFolder, root / "Picked");
  // The default still holds the number 42 until the choice is stored, so the wait is for the value
  // to become an object. A value exists the whole time, which is why it can be dereferenced here.
  ASSERT_TRUE(waitUntil([&] { return f.catalog.defaults->value("eventExportFolders")->is_object(); }));
  // The choices are stored as a map from import folder to export folder. The number that was there
  // before leaves no trace.
  EXPECT_EQ(*f.catalog.defaults->value("eventExportFolders"), Json({{trip.string(), (root / "Picked").string()}}));
  EXPECT_EQ(f.catalog.defaults->stringOr("exportDestination", ""), "/general");

  f.select({1});
  m.refreshEventContext(f.library());
  ASSERT_TRUE(waitUntil([&] { return m.destination() == root / "Shoot exports"; }));
  f.select({0});
  m.refreshEventContext(f.library());
  // Back on the first photo, the remembered choice wins over the derived "2024-05-01 - Trip -
  // export".
  ASSERT_TRUE(waitUntil([&] { return m.destination() == root / "Picked"; }));

  // A refresh whose photo is no longer current is dropped; one for a photo
  // outside any event returns to the general destination.
  f.select({1});
  // This lookup starts for the photo in "Shoot", and the next line moves on before its answer is
  // in. If the late answer were applied, the destination would become "Shoot exports" instead of
  // staying at "Picked".
  m.refreshEventContext(f.library());
  f.select({2});
  settle(150);
  EXPECT_EQ(m.destination(), root / "Picked");
  m.refreshEventContext(f.library());
  ASSERT_TRUE(waitUntil([&] { return !m.eventContext(); }));
  EXPECT_EQ(m.destination(), fs::path("/general"));
  // With no event in effect, the same call now writes the general destination instead of the event
  // map.
  m.chooseDestination(root / "General2");
  ASSERT_TRUE(waitUntil([&] { return f.catalog.defaults->stringOr("exportDestination", "") == (root / "General2").string(); }));

  // The workflow off: the context goes, the general destination comes back.
  f.select({0});
  m.refreshEventContext(f.library());
  ASSERT_TRUE(waitUntil([&] { return m.eventContext().has_value(); }));
  settings.enabled = false;
  settings.save(*f.catalog.defaults);
  // With the workflow off there is nothing to look up, so the context is cleared within the call
  // and checked without waiting.
  m.refreshEventContext(f.library());
  EXPECT_FALSE(m.eventContext());
  EXPECT_EQ(m.destination(), root / "General2");
}

TEST(ExportModel, AMovedArchiveFolderFindsItsEventThroughTheOriginalPath) {
  ExportFixture f;
  const fs::path local = f.catalog.home.path() / "Pictures" / "2024-05-01 - Rome - import";
  // This path has no " - import" ending, so an event can be found only by going back to where the
  // folder was before the move.
  const fs::path nas = f.catalog.home.path() / "nas" / "2024" / "Rome";
  writeTestFile(local / "a.dng", "a");
  f.add({local / "a.dng"});
  {
    // Written through a store of its own, closed at the end of this block, before the model and
    // its library are opened.
    CatalogStore store(f.catalog.data / "catalog.sqlite");
    ArchiveLocation l;
    l.volumeRoot = (f.catalog.home.path() / "nas").string();
    store.moveFolderToArchive(local.string(), nas.string(), l);
  }
  EventWorkflowSettings settings;
  settings.enabled = true;
  settings.save(*f.catalog.defaults);
  f.open();
  // The archive state is loaded in the background. The refresh below depends on it, because it is
  // what links the archive path to the original one.
  bool loaded = false;
  f.library().refreshArchiveState([&] { loaded = true; });
  ASSERT_TRUE(waitUntil([&] { return loaded; }));
  f.select({0});
  f.model->refreshEventContext(f.library());
  ASSERT_TRUE(waitUntil([&] { return f.model->eventContext().has_value(); }));
  // Both folders are given in terms of the original place: the export folder goes beside the old
  // import folder, not onto the archive.
  EXPECT_EQ(f.model->eventContext()->importFolder, local);
  EXPECT_EQ(f.model->destination(), local.parent_path() / "2024-05-01 - Rome - export");
}

TEST(ExportModel, RunOnTheGpuNumbersByListOrderAndLeavesOutUnreadableEdits) {
  ExportFixture f;
  const fs::path folder = f.catalog.photos;
  f.add({writeDng(folder / "a.dng"), writeDng(folder / "b.dng"), writeDng(folder / "c.dng")});
  {
    CatalogStore store(f.catalog.data / "catalog.sqlite");
    Json newer = parseJSON(EditRecipe{}.encodedJSON());
    // A schema version higher than this code can read makes the recipe unreadable although it is
    // valid JSON.
    newer["schemaVersion"] = 2;
    store.saveStoredRecipe(StoredRecipe{newer.dump(), 1, false}, f.id(1));
  }
  f.open(gpuOptions());
  ExportModel& m = *f.model;
  m.chooseDestination(f.out);
  m.setFilenameTemplateText("{seq}_{name}");
  f.select({2, 1, 0});  // made from the last photo back to the first
  // Read just before the run, so that the check below can demand exactly one more, whatever
  // earlier runs have added.
  const std::int64_t uses = counter("feature.export");
  m.startExport(f.library());
  m.startExport(f.library());  // a double press starts one run
  EXPECT_TRUE(m.isRunning());
  ASSERT_TRUE(f.waitIdle());
  EXPECT_EQ(counter("feature.export"), uses + 1);
  EXPECT_EQ(m.message(), "Exported 2");
  ASSERT_EQ(m.failures().size(), 1u);
  // Only the start is compared; the reason in the brackets comes from the recipe reader.
  EXPECT_TRUE(m.failures()[0].starts_with("b.dng: saved edits could not be read (")) << m.failures()[0];
  // Numbers follow the library's list, not the order of selection: a is 1 although it was selected
  // last. The unreadable b keeps number 2 for itself, so c is 3 and the gap stays visible.
  EXPECT_EQ(filesIn(f.out), (std::vector<std::string>{"1_a.jpg", "3_c.jpg"}));
  ASSERT_TRUE(m.progress());
  // A photo whose edits cannot be read is listed as a failure but never becomes a job, so three
  // selected photos give a total of 2.
  EXPECT_EQ(m.progress()->total, 2);
  EXPECT_EQ(m.progress()->completed, 2);
  EXPECT_FALSE(m.queue());
}

// A film scanner's RAW: RGB samples, no mosaic (LibRaw reads it whole, as
// for the scanner software's NEF files), of one colour everywhere.
fs::path writeScannerNef(const fs::path& file, std::uint32_t width, std::uint32_t height, std::uint16_t level) {
  TiffIfd ifd;
  ifd.add(TiffEntry::longs(254, {0}))
      .add(TiffEntry::longs(256, {width}))
      .add(TiffEntry::longs(257, {height}))
      .add(TiffEntry::shorts(258, {16, 16, 16}))
      .add(TiffEntry::shorts(259, {1}))
      .add(TiffEntry::shorts(262, {2}))
      .add(TiffEntry::text(271, "Nikon"))
      .add(TiffEntry::text(272, "LS-5000"))
      .add(TiffEntry::shorts(277, {3}))
      .add(TiffEntry::longs(278, {height}))
      .add(TiffEntry::text(305, "Nikon Scan 4.0.2"));
  // Every sample gets the same value, low byte first: 9000 is 0x2328 and is written as 0x28, 0x23.
  // A picture of 101 by 67 takes 101 * 67 * 3 * 2 = 40602 bytes, all in one strip.
  for (std::size_t i = 0; i < std::size_t{width} * height * 3; ++i) {
    ifd.strip.push_back(static_cast<std::uint8_t>(level & 0xff));
    ifd.strip.push_back(static_cast<std::uint8_t>(level >> 8));
  }
  writeTestFile(file, writeTiff({ifd}));
  return file;
}

// The RGB samples of a TIFF, row by row; none when it cannot be read.
struct TiffPixels {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0;
  std::vector<std::uint16_t> rgb;
};
TiffPixels readTiff(const fs::path& file) {
  TiffPixels out;
  TIFF* t = TIFFOpen(file.c_str(), "r");
  // The caller sees a width and height of 0 and no samples, so a missing file fails at the first
  // size check.
  if (!t) return out;
  std::uint16_t samples = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &out.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &out.height);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &out.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(t)));
  // Stops at the first row that cannot be read. rgb is then shorter than width * height * 3, which
  // the caller has to check before indexing into it.
  for (std::uint32_t y = 0; y < out.height && TIFFReadScanline(t, row.data(), y, 0) == 1; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      for (std::uint32_t c = 0; c < 3; ++c) {
        // Steps by the file's own number of samples per pixel, so a fourth channel would be passed
        // over rather than taken for the next pixel's red.
        const std::size_t i = std::size_t{x} * samples + c;
        // libtiff hands out 16-bit samples in the byte order of the machine, so the row can be
        // read as 16-bit numbers directly. Samples of 8 bits keep their range of 0 to 255.
        out.rgb.push_back(out.bits == 16 ? reinterpret_cast<const std::uint16_t*>(row.data())[i] : row[i]);
      }
    }
  }
  TIFFClose(t);
  return out;
}

// A scan of odd sides, white everywhere or one grey everywhere, exports in
// 8 and 16 bits as one colour to its last row and column: no pixel at an
// edge is lost or changed.
TEST(ExportModel, AnRGBScannerRawExportsEveryPixelToTiff) {
  ExportFixture f;
  const std::uint32_t w = 101, h = 67;
  f.add({writeScannerNef(f.catalog.photos / "white.nef", w, h, 65535),
         writeScannerNef(f.catalog.photos / "grey.nef", w, h, 9000)});
  f.open(gpuOptions());
  ExportModel& m = *f.model;
  m.chooseDestination(f.out);
  m.setFormatKindText("TIFF");
  for (const bool sixteen : {false, true}) {
    m.setSixteenBit(sixteen);
    // The suffix keeps the files of the two runs apart, so the second does not meet names the
    // first has already written.
    m.setFilenameTemplateText(sixteen ? "{name}-16" : "{name}-8");
    f.select({0, 1});
    m.startExport(f.library());
    ASSERT_TRUE(f.waitIdle());
    ASSERT_EQ(m.message(), "Exported 2") << (m.failures().empty() ? "" : m.failures()[0]);
    for (const char* name : {"white", "grey"}) {
      const std::string file = std::string(name) + (sixteen ? "-16.tif" : "-8.tif");
      SCOPED_TRACE(file);
      const TiffPixels t = readTiff(f.out / file);
      ASSERT_EQ(t.width, w);
      ASSERT_EQ(t.height, h);
      ASSERT_EQ(t.bits, sixteen ? 16 : 8);
      // Guards the indexing below: with a short read the comparison would run past the end of the
      // samples.
      ASSERT_EQ(t.rgb.size(), std::size_t{w} * h * 3);
      const std::uint16_t top = sixteen ? 65535 : 255;
      // White stays white (the "Standard" look may take a few 16-bit levels off).
      if (std::string(name) == "white") {
        // The allowance is a whole-number division: 65535 / 1000 is 65, so 16-bit white may drop
        // to 65470, while 255 / 1000 is 0 and 8-bit white must be exactly 255.
        for (std::size_t c = 0; c < 3; ++c) EXPECT_GE(t.rgb[c], top - top / 1000) << "channel " << c;
      }
      int differ = 0;
      // Compares each pixel with the first one. For the grey scan only this evenness is checked,
      // not which grey comes out.
      for (std::size_t p = 0; p < std::size_t{w} * h; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
          // The count goes up only when a sample differs, because of the short circuit. The first
          // five differences are reported one by one, the rest are only counted, so a wholly wrong
          // picture does not flood the log.
          if (t.rgb[p * 3 + c] == t.rgb[c] || ++differ > 5) continue;
          // The running index is turned back into column and row: with a width of 101, index 205
          // is pixel (3, 2).
          ADD_FAILURE() << "pixel (" << p % w << ", " << p / w << ") channel " << c << " is "
                        << t.rgb[p * 3 + c] << ", the first pixel's " << t.rgb[c];
        }
      }
      EXPECT_EQ(differ, 0);
    }
  }
}

TEST(ExportModel, CameraAndLensRenderAndExiftoolReadsTheMetadataPolicy) {
  if (!fs::exists(ZELTO_CR2_SAMPLE)) GTEST_SKIP() << "no CR2 sample";
  ExportFixture f;
  const fs::path gps = writeDng(f.catalog.photos / "gps.dng");
  // The position is written before the photo enters the catalog. Without -overwrite_original
  // exiftool would leave a backup copy beside the file.
  exiftool({"-q", "-overwrite_original", "-GPSLatitude=45.5", "-GPSLatitudeRef=N", "-GPSLongitude=9.2",
            "-GPSLongitudeRef=E", QString::fromStdString(gps.string())});
  f.add({ZELTO_CR2_SAMPLE, gps});
  f.open(gpuOptions());
  ExportModel& m = *f.model;
  m.chooseDestination(f.out);
  m.setFilenameTemplateText("{camera}_{name}");
  m.setLimitSize(true);
  m.setLongEdge(600);
  m.setCopyrightText("\u00A9 Ann Example");
  m.setCreatorText("Ann Example");
  f.select({0, 1});
  m.startExport(f.library());
  // Gets a longer limit of its own, since a full camera RAW is developed here on a software GPU.
  ASSERT_TRUE(f.waitIdle(90000));
  ASSERT_EQ(m.message(), "Exported 2") << (m.failures().empty() ? "" : m.failures()[0]);
  // LibRaw names the camera "EOS 30D" (the maker apart): {camera} is that model.
  const fs::path cr2 = f.out / "EOS 30D_IMG_5952.jpg";
  ASSERT_TRUE(fs::exists(cr2)) << ::testing::PrintToString(filesIn(f.out));
  const fs::path jpeg = f.out / "Test Camera_gps.jpg";
  ASSERT_TRUE(fs::exists(jpeg));
  const std::string tags = exiftool({"-s", "-Software", "-Copyright", "-Artist", "-GPSLatitude",
                                     QString::fromStdString(jpeg.string())});
  // The spaces belong to the match: exiftool -s pads tag names to a fixed column before the colon.
  EXPECT_NE(tags.find(std::string("Software                        : Zelto ") + ZELTO_VERSION_STRING), std::string::npos) << tags;
  EXPECT_NE(tags.find("Copyright                       : \u00A9 Ann Example"), std::string::npos) << tags;
  EXPECT_NE(tags.find("Artist                          : Ann Example"), std::string::npos) << tags;
  // The settings in use here keep the location, which gives the later check for a missing
  // GPSLatitude its meaning.
  EXPECT_NE(tags.find("GPSLatitude"), std::string::npos) << tags;

  // TIFF without location: the same texts, no GPS.
  m.setFormatKindText("TIFF");
  m.setMetadataModeText("stripLocation");
  m.setFilenameTemplateText("{name}");
  // Only the photo with GPS data is exported again, because it is the one that can show whether
  // the location was removed.
  f.select({1});
  m.startExport(f.library());
  ASSERT_TRUE(f.waitIdle());
  ASSERT_EQ(m.message(), "Exported 1");
  const std::string tiff = exiftool({"-s", "-Software", "-Copyright", "-Artist", "-GPSLatitude",
                                     QString::fromStdString((f.out / "gps.tif").string())});
  EXPECT_NE(tiff.find("Software                        : Zelto"), std::string::npos) << tiff;
  EXPECT_NE(tiff.find("Artist                          : Ann Example"), std::string::npos) << tiff;
  EXPECT_EQ(tiff.find("GPSLatitude"), std::string::npos) << tiff;
}

TEST(ExportModel, ResultLinesCountSkippedFailedAndCancelledJobs) {
  ExportFixture f;
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("ok" + std::to_string(i) + ".raw");
  // The names steer the stub: it refuses fail.raw and holds on to block.raw. The two late photos
  // come after the blocked one, so they are still waiting when the run is cancelled.
  names.insert(names.end(), {"skip1.raw", "skip2.raw", "fail.raw", "block.raw", "late1.raw", "late2.raw"});
  f.addStubPhotos(names);
  f.open(f.stubOptions());
  ExportModel& m = *f.model;
  m.chooseDestination(f.out);
  m.setCollisionText("skip");
  // With collisions set to "skip", a file already at the target name is enough for the job to be
  // skipped.
  writeTestFile(f.out / "skip1.jpg", "there");
  writeTestFile(f.out / "skip2.jpg", "there");
  std::vector<int> all(names.size());
  std::iota(all.begin(), all.end(), 0);
  f.select(all);
  m.startExport(f.library());
  // 12 exported, 2 skipped and 1 failed make 15 finished jobs, which leaves the blocked one and
  // the two behind it. Cancelling only at this point makes the counts the same on every run.
  ASSERT_TRUE(waitUntil([&] { return f.stub->blocked == 1 && m.progress() && m.progress()->finished() == 15; }));
  EXPECT_TRUE(m.queue());
  m.cancelExport();
  ASSERT_TRUE(f.waitIdle());
  // The blocked job counts as cancelled together with the two that never started: 12 + 2 + 1 + 3 =
  // 18, the number of photos.
  EXPECT_EQ(m.message(), "Exported 12, skipped 2, 1 failed, 3 cancelled");
  EXPECT_EQ(m.failures(), (std::vector<std::string>{"fail.raw: render failed: stub refuses fail.raw"}));

  // Five clean jobs.
  f.select({0, 1, 2, 3, 4});
  // The files of these five photos exist from the first run, so under "skip" they would all be
  // skipped.
  m.setCollisionText("overwrite");
  m.startExport(f.library());
  ASSERT_TRUE(f.waitIdle());
  EXPECT_EQ(m.message(), "Exported 5");
  // The list belongs to the latest run; the earlier failure must not linger.
  EXPECT_TRUE(m.failures().empty());
}

// A small tmpfs mounted at the destination folder, unmounted when the test ends.
struct SmallDisk {
  explicit SmallDisk(const fs::path& at, const std::string& size) : at(at) {
    fs::create_directories(at);
    // Mounting needs root, so the command is not even tried for other users. In either case
    // mounted stays false and the test is expected to skip itself.
    mounted = ::geteuid() == 0 &&
              std::system(("mount -t tmpfs -o size=" + size + " zelto-test-disk '" + at.string() + "' 2>/dev/null").c_str()) == 0;
  }
  ~SmallDisk() {
    // Unmounts only what the constructor mounted.
    if (mounted) (void)std::system(("umount '" + at.string() + "' 2>/dev/null").c_str());
  }
  fs::path at;
  bool mounted = false;
};

// Too little room for the files: said before anything is rendered, not
// after every photo failed.
TEST(ExportModel, ANearlyFullDiskIsToldBeforeAnythingIsRendered) {
  ExportFixture f;
  // Declared after the fixture and therefore destroyed before it, so the disk is unmounted before
  // the fixture goes.
  SmallDisk disk(f.out, "1m");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  {
    CatalogStore store(f.catalog.data / "catalog.sqlite");
    std::vector<NewImage> rows;
    for (const char* name : {"a.raw", "b.raw", "c.raw"}) {
      writeTestFile(f.catalog.photos / name, "stub");
      NewImage n;
      n.absolutePath = (f.catalog.photos / name).string();
      n.contentHash = name;
      // The files hold four bytes each, but the catalog gives them 24 million pixels apiece, so
      // three exports cannot be expected to fit into one megabyte.
      n.width = 6000;
      n.height = 4000;
      rows.push_back(n);
    }
    store.insertImages(rows);
    // The rows were inserted without the fixture's own helpers, so its count of photos is set by
    // hand.
    f.photos = 3;
  }
  f.open(f.stubOptions());
  ExportModel& m = *f.model;
  m.chooseDestination(f.out);
  f.select({0, 1, 2});
  m.startExport(f.library());
  ASSERT_TRUE(f.waitIdle());
  const std::string said = m.message().value_or("");
  EXPECT_TRUE(said.starts_with("Not enough free space in the destination folder: ")) << said;
  EXPECT_NE(said.find(" needed, "), std::string::npos) << said;
  // The shortage is one message for the whole run, not a failure for each photo.
  EXPECT_TRUE(m.failures().empty());
  EXPECT_TRUE(filesIn(f.out).empty());
}

// A disk that fills during the run stops it at the first file that does
// not fit, with one message; what was written stays.
TEST(ExportModel, ADiskThatFillsStopsTheRunAtTheFirstFileThatDoesNotFit) {
  ExportFixture f;
  SmallDisk disk(f.out, "64k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::vector<std::string> names;
  // Counting from 100 gives every name the same length, so sorting by name gives the same order as
  // by number: p100 to p139.
  for (int i = 0; i < 40; ++i) names.push_back("p" + std::to_string(100 + i) + ".raw");
  f.addStubPhotos(names);
  f.open(f.stubOptions());
  ExportModel& m = *f.model;
  m.chooseDestination(f.out);
  std::vector<int> all(names.size());
  std::iota(all.begin(), all.end(), 0);
  f.select(all);
  m.startExport(f.library());
  ASSERT_TRUE(f.waitIdle());
  ASSERT_TRUE(m.progress());
  const ExportProgress p = *m.progress();
  // The exact number depends on how much fits, so only the bounds are fixed: at least one file
  // fits and not all 40 do.
  EXPECT_GE(p.completed, 1);
  EXPECT_LT(p.completed, 40);
  EXPECT_EQ(p.failed, 1) << m.message().value_or("");
  // Whatever was neither written nor the one failure is cancelled: with 10 files written, 1 fails
  // and 29 are cancelled.
  EXPECT_EQ(p.cancelled, 40 - 1 - p.completed);
  EXPECT_EQ(m.message(), "The destination disk is full: exported " + std::to_string(p.completed) +
                             " of 40 photos; the rest were not exported.");
  ASSERT_EQ(m.failures().size(), 1u);
  EXPECT_NE(m.failures()[0].find("No space left on device"), std::string::npos) << m.failures()[0];
  // As many files as completed jobs, so the one that did not fit leaves no partial file behind.
  EXPECT_EQ(filesIn(f.out).size(), static_cast<std::size_t>(p.completed));
}

// Sensor data with a megabyte of random bytes in them: no mostly black
// JPEG, but a line that says the data are damaged; the whole photo beside
// it is exported.
TEST(ExportModel, APhotoWithDamagedSensorDataIsNotExportedAndSaysWhy) {
  if (!fs::exists(ZELTO_CR2_SAMPLE)) GTEST_SKIP() << "no CR2 sample";
  ExportFixture f;
  std::string bytes = readTestFile(ZELTO_CR2_SAMPLE);
  // Computed from the position, so the damage is the same on every run. It covers 1048576 bytes,
  // and the sample must be longer than 3800017 bytes for the indexing to stay inside it.
  for (std::size_t i = 2'751'441; i < 2'751'441 + (1u << 20); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  writeTestFile(f.catalog.photos / "damaged.CR2", bytes);
  fs::copy_file(ZELTO_CR2_SAMPLE, f.catalog.photos / "whole.CR2");
  f.add({f.catalog.photos / "damaged.CR2", f.catalog.photos / "whole.CR2"});
  f.open(gpuOptions());
  ExportModel& m = *f.model;
  m.chooseDestination(f.out);
  f.select({0, 1});
  m.startExport(f.library());
  ASSERT_TRUE(f.waitIdle(testing_support::kWaitLimitMs * 2));
  EXPECT_EQ(m.message().value_or(""), "Exported 1, 1 failed");
  ASSERT_EQ(m.failures().size(), 1u);
  EXPECT_TRUE(m.failures()[0].starts_with("damaged.CR2: render failed: the image data is damaged (")) << m.failures()[0];
  // No file at all for the damaged photo, not even a partial one.
  EXPECT_EQ(filesIn(f.out), std::vector<std::string>{"whole.jpg"});
}

TEST(ExportModel, BadInputGivesItsMessageAndStartsNothing) {
  ExportFixture f;
  f.addStubPhotos({"a.raw", "b.raw"});
  // Shared with the renderer factory, which keeps its own pointer to it, so the test can change
  // the outcome after the model has taken its options.
  auto fails = std::make_shared<bool>(true);
  ExportModelOptions o = f.stubOptions();
  o.makeRenderer = [stub = f.stub, fails]() -> std::shared_ptr<ExportRenderer> {
    if (*fails) throw std::runtime_error("EGL refused the context");
    return stub;
  };
  f.open(o);
  ExportModel& m = *f.model;
  f.select({0, 1});

  m.startExport(f.library());
  // Errors in the input are found before a run begins, so the message is there as soon as the call
  // returns.
  EXPECT_EQ(m.message(), "Choose a destination folder first.");
  m.exportOriginals(f.library());
  EXPECT_EQ(m.message(), "Choose a destination folder first.");
  EXPECT_FALSE(m.isRunning());

  m.chooseDestination(f.out);
  m.setFolderTemplateText("{abc}");
  m.startExport(f.library());
  EXPECT_EQ(m.message(), "unknownToken(\"abc\")");
  // An empty folder template is valid, and clearing it lets the next call get as far as making the
  // renderer.
  m.setFolderTemplateText("");

  m.startExport(f.library());
  // The renderer is made as part of the run, so its exception turns up as the run's result and has
  // to be waited for, unlike the messages above.
  ASSERT_TRUE(f.waitIdle());
  EXPECT_EQ(m.message(), "Export failed: EGL refused the context");
  EXPECT_FALSE(m.queue());
  *fails = false;  // the model stays usable
  m.startExport(f.library());
  ASSERT_TRUE(f.waitIdle());
  EXPECT_EQ(m.message(), "Exported 2");

  // Nothing targeted.
  f.library().setSelection({});
  // The cursor is cleared along with the selection, so that no photo is left that the export could
  // take as its target.
  f.library().setCursor(std::nullopt);
  m.startExport(f.library());
  EXPECT_EQ(m.message(), "Nothing selected.");
}

TEST(ExportModel, UnreadableEditsEverywhereLeaveNothingToExport) {
  ExportFixture f;
  f.addStubPhotos({"a.raw", "b.raw"});
  {
    CatalogStore store(f.catalog.data / "catalog.sqlite");
    // Not JSON at all, unlike the recipe with the newer version in the GPU test; both kinds lead
    // to the photo being left out.
    for (int i = 0; i < 2; ++i) store.saveStoredRecipe(StoredRecipe{"{not json", 1, false}, f.id(i));
  }
  f.open(f.stubOptions());
  f.model->chooseDestination(f.out);
  f.select({0, 1});
  f.model->startExport(f.library());
  ASSERT_TRUE(f.waitIdle());
  EXPECT_EQ(f.model->message(), "Nothing to export.");
  // Each photo still gets its own line, so the short message does not hide the reasons.
  EXPECT_EQ(f.model->failures().size(), 2u);
}

TEST(ExportModel, AnEventFolderThatCannotBeMadeStopsTheRun) {
  ExportFixture f;
  const fs::path trip = f.catalog.home.path() / "2024-05-01 - Trip - import";
  writeTestFile(trip / "a.raw", "a");
  f.add({trip / "a.raw"});
  // A plain file occupies the name of the event's export folder, so creating the folder has to
  // fail, even for root.
  writeTestFile(f.catalog.home.path() / "2024-05-01 - Trip - export", "a file in its place");
  EventWorkflowSettings settings;
  settings.enabled = true;
  settings.save(*f.catalog.defaults);
  f.open(f.stubOptions());
  f.select({0});
  f.model->refreshEventContext(f.library());
  ASSERT_TRUE(waitUntil([&] { return f.model->isEventExportFolder(); }));
  // Rendering and copying originals both have to create the event folder first, and both must stop
  // with the same message.
  for (bool originals : {false, true}) {
    originals ? f.model->exportOriginals(f.library()) : f.model->startExport(f.library());
    ASSERT_TRUE(f.waitIdle());
    ASSERT_TRUE(f.model->message());
    EXPECT_TRUE(f.model->message()->starts_with("Could not create the export folder 2024-05-01 - Trip - export: "))
        << *f.model->message();
  }
  // Neither run got as far as a job, so there is no progress to show.
  EXPECT_FALSE(f.model->progress());
}

TEST(ExportModel, OriginalsAreCopiedWithTheirCountAndFailures) {
  ExportFixture f;
  f.addStubPhotos({"a.cr2", "b.cr2", "c.cr2", "d.cr2"});
  writeTestFile(f.catalog.photos / "a.xmp", "<x:xmpmeta/>");
  f.open(f.stubOptions());
  ExportModel& m = *f.model;
  // Neither this folder nor its parent exists yet; the copy has to create both.
  m.chooseDestination(f.out / "originals");
  f.select({0});
  m.exportOriginals(f.library());
  ASSERT_TRUE(f.waitIdle());
  EXPECT_EQ(m.message(), "Copied 1 original");
  // The sidecar travels with its photo but is not counted, hence "1 original" for two files.
  EXPECT_EQ(filesIn(f.out / "originals"), (std::vector<std::string>{"a.cr2", "a.xmp"}));
  EXPECT_FALSE(m.progress());

  // Removed after the library was opened, so the catalog still lists these photos and the copy is
  // the step that finds them missing.
  for (const char* gone : {"b.cr2", "c.cr2", "d.cr2"}) fs::remove(f.catalog.photos / gone);
  f.select({1, 2, 3});
  m.exportOriginals(f.library());
  ASSERT_TRUE(f.waitIdle());
  // The count of copies is given even when it is 0, and only 1 takes the singular.
  EXPECT_EQ(m.message(), "Copied 0 originals, 3 failed");
  EXPECT_EQ(m.failures(), (std::vector<std::string>{"b.cr2: file not found", "c.cr2: file not found",
                                                    "d.cr2: file not found"}));
}

TEST(ExportModel, OfflineOriginalsRaiseTheLibrarysNoticeAndStartNothing) {
  ExportFixture f;
  f.addStubPhotos({"a.cr2"});
  f.open(f.stubOptions());
  // The photo's folder was moved to an archive volume that is not mounted.
  // The library's own file check marks it offline; a status written by hand
  // would be undone by the check the library runs when it opens.
  const std::string folder = f.catalog.photos.string();
  testing_support::exec(*f.library().store(),
                        "INSERT INTO archive_location (folderPath, state, originalPath, archivePath, volumeRoot, "
                        "volumeName, archivedAt) VALUES (?, 'moved', ?, '/archive/photos', ?, 'Shoots', 0)",
                        {folder, folder, (f.catalog.home.path() / "unmounted").string()});
  bool checked = false;
  f.library().verifyFiles([&] { checked = true; });
  // Exporting before the check has finished could still find the photo marked as available.
  ASSERT_TRUE(waitUntil([&] { return checked; }));
  f.model->chooseDestination(f.out);
  f.select({0});
  for (bool originals : {false, true}) {
    // Cleared before each pass, so that the second call has to raise the notice itself instead of
    // passing on the one left by the first.
    f.library().setOfflineNotice(std::nullopt);
    originals ? f.model->exportOriginals(f.library()) : f.model->startExport(f.library());
    ASSERT_TRUE(f.waitIdle());
    ASSERT_TRUE(f.library().offlineNotice());
    EXPECT_EQ(f.library().offlineNotice()->action, "export");
    EXPECT_EQ(f.library().offlineNotice()->volumeName, "Shoots");
    // The notice is the only word to the user; the export model adds no message of its own.
    EXPECT_FALSE(f.model->message());
  }
  // The run is refused before the destination is touched, so not even the folder is created.
  EXPECT_FALSE(fs::exists(f.out));
}

}  // namespace
}  // namespace zelto
