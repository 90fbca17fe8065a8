/*
 * Writes real files to disk, hands them to a model through its public calls, then polls that
 * model's state with `waitUntil`, because the results arrive some time after the call returns.
 * Each later step depends on the state the step before it waited for, so the order of calls inside
 * a function matters. The sample copies feed both the plain import and the archive run, while the
 * merge uses generated DNGs.
 */
#include "app/onboarding/testing/notice_states.h"

#include <fstream>

#include "app/archive/archive_model.h"
#include "app/library/library_model.h"
#include "app/library/library_model_test_support.h"
#include "app/merge/merge_model.h"
#include "app/tether/tether_model.h"
#include "merge/testing/bracket_dng.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"

namespace zelto::testing_support {

namespace fs = std::filesystem;

void writeSampleCopy(const fs::path& file) {
  fs::create_directories(file.parent_path());
  fs::copy_file(ZELTO_CR2_SAMPLE, file, fs::copy_options::overwrite_existing);
  // Appending leaves the sample's own bytes at the front untouched. The copy above overwrites
  // first, so a second call for the same path ends in one suffix, not two.
  std::ofstream(file, std::ios::app) << "copy " << file.string();  // its own bytes, no duplicate
}

std::vector<ImageID> importSampleCopies(LibraryModel& library, const fs::path& folder, int n) {
  // Counting first lets the library already hold photos: with 5 there and n = 2 the wait is for 7.
  // The returned ids then cover those earlier photos too, not just IMG_100 and IMG_101.
  const int before = library.count();
  for (int i = 0; i < n; ++i) writeSampleCopy(folder / ("IMG_" + std::to_string(100 + i) + ".CR2"));
  library.importFolder(folder);
  waitUntil([&] { return library.count() == before + n; });
  return library.ids();
}

bool connectHotFolder(TetherModel& tether, const fs::path& hot, const fs::path& session) {
  fs::create_directories(hot);
  fs::create_directories(session);
  tether.setHotFolder(QString::fromStdString(hot.string()));
  tether.setCustomFolder(QString::fromStdString(session.string()));
  tether.startSession();
  std::optional<std::string> camera;
  waitUntil([&] {
    for (const TetherCamera& c : tether.cameraList()) {
      if (c.connection == TetherConnection::hotFolder) camera = c.id;
    }
    return camera.has_value();
  }, 10000);
  // The id is needed for the selection below, and the selection must stand before `connectCamera`,
  // which takes no argument.
  if (!camera) return false;
  tether.setSelectedCameraID(QString::fromStdString(*camera));
  tether.connectCamera();
  return waitUntil([&] { return tether.isConnected(); });
}

VolumeInfo cardVolume(const fs::path& root, std::string name, std::optional<std::string> uuid) {
  VolumeInfo v;
  v.url = root;
  // A null `uuid` makes a card that cannot be remembered, so its notice offers no "never ask".
  v.name = std::move(name);
  v.uuid = std::move(uuid);
  v.isRemovable = v.isEjectable = true;
  v.isInternal = false;
  v.dcimURL = root;
  return v;
}

bool finishBracketMerge(LibraryModel& library, MergeModel& merge, const fs::path& folder) {
  const std::vector<double> shutters = {1.0 / 250, 1.0 / 60, 1.0 / 15};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < shutters.size(); ++i) {
    names.push_back("BKT_" + std::to_string(i + 1) + ".dng");
    // For i = 1 this writes BKT_2.dng at 1/60 s, stamped 10:00:01. The index is a single digit
    // after the "0", so the pattern holds for up to ten frames.
    writeTestFile(folder / names.back(), testing::bracketDng({shutters[i], "2024:05:01 10:00:0" + std::to_string(i)}));
  }
  const int before = library.count();
  library.importFolder(folder);
  // The 3 is the length of `shutters`; change both together.
  if (!waitUntil([&] { return library.count() == before + 3; })) return false;
  merge.findBrackets(&library);
  // An idle scanner alone proves nothing, as it may not have started yet; the suggestion shows
  // that it has found the bracket.
  if (!waitUntil([&] { return !merge.isScanning() && !merge.suggestions().empty(); })) return false;
  const BracketSuggestion first = merge.suggestions().front();
  library.setSelection({first.ids.begin(), first.ids.end()});
  library.setCursor(first.ids.front());
  merge.begin(MergeKind::hdr, library);
  if (!waitUntil([&] { return merge.isPresented(); })) return false;
  merge.setAlignmentIndex(0);
  merge.setOutputName("Bracket-HDR");
  merge.run(&library);
  return waitUntil([&] { return !merge.isRunning() && merge.finished().has_value(); }) &&
         !merge.suggestions().empty();
}

bool finishArchiveRun(ArchiveModel& archive, const fs::path& source, const fs::path& root) {
  fs::create_directories(root);
  writeSampleCopy(source / "IMG_1.CR2");
  // The settings are read, changed and put back whole, so the ones not named here keep their
  // values.
  ArchiveSettings s = archive.settings();
  s.enabled = true;
  s.rootPath = root.string();
  archive.setSettings(s);
  archive.beginArchive(std::vector<std::string>{source.string()}, false);
  if (!waitUntil([&] { return archive.stage().is(ArchiveStage::Case::ready); })) return false;
  archive.setLocalChoice(ArchiveLocalChoice::keep);
  archive.requestStart();
  archive.close();
  return waitUntil([&] { return archive.stage().is(ArchiveStage::Case::finished) && archive.showFinishedToast(); },
                   20000);
}

}  // namespace zelto::testing_support
