// The merge model over a real catalog file and real DNG files: the checks
// of `begin`, the sheet's filling, the bracket scan, and runs through the
// real HDR engine that import, stack and select the result.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/library/library_model_test_support.h"
#include "app/merge/merge_model.h"
#include "catalog/catalog_store.h"
#include "perf/perf_recorder.h"
#include "platform/dispatch/test_support/pool_hold.h"
#include "platform/dispatch/worker_pool.h"
#include "merge/merge_tool_support.h"
#include "merge/testing/bracket_dng.h"
#include "raw/testing/tiff_writer.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing_support::LibraryFixture;
using testing_support::waitUntil;

// A counter that has not been bumped yet reads as 0, so a test can take a value before its action
// and compare the difference after it. The recorder is shared by the whole process, so absolute
// values would depend on the tests that ran earlier.
std::int64_t counter(const char* name) {
  const auto counters = PerfRecorder::shared().snapshot(false).counters;
  auto it = counters.find(name);
  return it == counters.end() ? 0 : it->second;
}

// A library over DNG brackets: `shutters` one per file, `spacing` seconds apart.
struct BracketLibrary {
  // Below 60, `spacing` steps the seconds field: three files at 1 get 10:00:00, 10:00:01 and
  // 10:00:02. From 60 up its exact value no longer matters and the file index becomes the second
  // digit of the hour: 10:00, 11:00, 12:00. That form holds for at most ten files, since index 10
  // would write "110:00:00".
  explicit BracketLibrary(const std::vector<double>& shutters, int spacing = 1) : f(0, false) {
    f.open();
    for (std::size_t i = 0; i < shutters.size(); ++i) {
      char date[32];
      std::snprintf(date, sizeof date, "2024:05:01 10:00:%02d", static_cast<int>(i) * spacing % 60);
      char name[32];
      // Numbering starts at 0001, which leaves IMG_0000.dng free for the FIFO that `BlockedRun`
      // puts in the same folder.
      std::snprintf(name, sizeof name, "IMG_%04d.dng", static_cast<int>(i) + 1);
      const std::string when = spacing < 60 ? std::string(date) : "2024:05:01 1" + std::to_string(i) + ":00:00";
      writeTestFile(folder / name, testing::bracketDng({shutters[i], when}));
    }
    library().importFolder(folder);
    // The photos arrive after `importFolder` returns, so the constructor waits until the list
    // holds one id per shutter. It uses EXPECT because gtest's ASSERT macros return from the
    // function, which a constructor does not allow.
    EXPECT_TRUE(waitUntil([&] { return library().ids().size() == shutters.size(); }));
  }
  LibraryModel& library() { return *f.model; }
  // The shoot's own photos (not a merged result).
  void selectAll() {
    // Shots are told from results by the file name prefix alone. A result saved under its proposed
    // name, such as IMG_0001-HDR.dng, has that prefix too, so a test that selects again after a
    // merge gives its result another name, such as "Sunset-HDR".
    std::unordered_set<ImageID> shots;
    for (const auto& row : library().store()->summaries(library().ids())) {
      if (row.fileName.rfind("IMG_", 0) == 0) shots.insert(row.id);
    }
    library().setSelection(shots);
    // The set is unordered, so the cursor lands on an arbitrary one of the shots. There must be at
    // least one, or `begin()` has nothing to point at.
    library().setCursor(*shots.begin());
  }
  // Must stay above `folder`: members are initialized in declaration order, and the initializer of
  // `folder` reads `f.home`.
  LibraryFixture f;
  fs::path folder = f.home.path() / "shoot";
};

// No error and an empty error both read as "".
std::string message(LibraryModel& library) { return library.errorMessage().value_or(""); }

// One line of sqlite3's answer on the library's catalog file.
std::string sql(BracketLibrary& lib, const std::string& query) {
  // The query stands between double quotes on the command line, so its own strings must use single
  // quotes, as in `' '`. The sqlite3 tool opens the file from a process of its own and therefore
  // sees only what the library has committed.
  std::string out = testing::run("sqlite3 " + testing::quoted(lib.f.data / "catalog.sqlite") + " \"" + query + "\"");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A run whose first frame is a FIFO: the engine waits in its open until
// `release` feeds it a byte that is no RAW file, and the run then fails.
struct BlockedRun {
  // Goes through `openSheet` rather than `begin`, because the rows are altered copies: the first
  // one points at the FIFO while the catalog keeps its real path. `run` is called before the
  // constructor returns, so the merge is already under way when the test's next line executes.
  BlockedRun(MergeModel& m, BracketLibrary& lib) : merge(m), fifo(lib.folder / "IMG_0000.dng") {
    // mkfifo fails when the path exists, and nothing here removes the FIFO, so one library folder
    // can serve only one `BlockedRun`.
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto rows = lib.library().store()->summaries(lib.library().ids());
    rows[0].absolutePath = fifo.string();
    rows[0].fileName = fifo.filename().string();
    // An undated photo sorts before the dated ones, which makes the FIFO the first file the engine
    // opens.
    rows[0].captureDate.reset();  // the first frame
    // One empty metadata entry for each row, so the two lists have the same length.
    merge.openSheet(MergeKind::hdr, rows, std::vector<std::optional<RawMetadata>>(rows.size()));
    merge.setOutputName("Blocked");
    merge.run(&lib.library());
  }
  // Declare a `BlockedRun` after the model and the library it uses: it is then destroyed first and
  // ends the run while both still exist. Calling `release` again after a test has done so is
  // harmless, since it finds no run and returns true.
  ~BlockedRun() { EXPECT_TRUE(release()) << "the run never ended"; }
  // Feeds a byte to each open of the FIFO until the run has ended.
  bool release() {
    return waitUntil([&] {
      // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody has it open for
      // reading, instead of blocking this thread. A negative descriptor therefore only means that
      // the engine is not waiting there now, and the next round tries again.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        feed(fd);
        ::close(fd);
      }
      // Checked after the feeding, so a run that opens the file more than once gets a byte for
      // each open until it gives up.
      return !merge.isRunning();
    });
  }
  // A reader that took an earlier byte may close between this open and the
  // write, whose EPIPE must then not end the process by its SIGPIPE.
  static void feed(int fd) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The signal raised by a failed write goes to the writing thread, so blocking it in this
    // thread alone is enough. The former mask is kept in `old` for restoring.
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    const ssize_t n = ::write(fd, "x", 1);
    // Saved at once, because the signal calls below may overwrite errno.
    const int error = errno;
    if (n < 0 && error == EPIPE) {
      // A zero timeout makes the wait a poll: it takes the pending signal or returns immediately.
      const timespec now{};
      sigtimedwait(&pipe, nullptr, &now);  // the pending signal of this write
    }
    // Must come after the pending signal has been taken. Unblocking SIGPIPE while it is still
    // pending would deliver it here and end the process.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // After a successful write `error` may hold a leftover value, so the byte count is tested
    // first.
    EXPECT_TRUE(n == 1 || error == EPIPE) << std::strerror(error);
  }
  MergeModel& merge;
  fs::path fifo;
};

TEST(MergeModel, BeginChecksCountsAndRunningInOrder) {
  // Twenty photos, enough for the 17 that the largest cases select.
  LibraryFixture f(20);
  MergeModel merge;
  struct Case {
    const char* name;
    int selected;
    MergeKind kind;
    const char* message;
  } cases[] = {
      {"cursor only", 0, MergeKind::hdr, "Select two or more photos to merge."},
      {"17 for HDR", 17, MergeKind::hdr, "Select at most 16 exposures for an HDR merge."},
      {"17 for a panorama", 17, MergeKind::panorama, ""},
      {"16 for HDR", 16, MergeKind::hdr, ""},
      {"2", 2, MergeKind::hdr, ""},
  };
  // The limit of 16 belongs to HDR alone: 17 photos are refused there but open a panorama sheet,
  // and 16 are still accepted. With nothing selected the cursor's photo counts as one, which is
  // too few.
  for (const auto& c : cases) {
    // Each case starts with a closed sheet and no error, otherwise the waits and comparisons below
    // could be met by the case before it.
    merge.setIsPresented(false);
    f.model->setErrorMessage(std::nullopt);
    std::unordered_set<ImageID> s;
    for (int i = 0; i < c.selected; ++i) s.insert(f.id(i));
    f.model->setSelection(s);
    f.model->setCursor(f.id(0));
    const auto before = counter(("feature.merge." + rawText(c.kind)).c_str());
    merge.begin(c.kind, *f.model);
    // An empty expected message marks a case that must open the sheet.
    const bool opens = std::string(c.message).empty();
    if (opens) {
      EXPECT_TRUE(waitUntil([&] { return merge.isPresented(); })) << c.name;
      EXPECT_EQ(merge.sources().size(), static_cast<std::size_t>(c.selected)) << c.name;
    }
    // A refused case has nothing to wait for: `begin` must have set its message by the time it
    // returns.
    EXPECT_EQ(f.model->errorMessage().value_or(""), c.message) << c.name;
    // Only a merge that passes the checks counts as a use, so a refusal leaves the difference at
    // 0.
    EXPECT_EQ(counter(("feature.merge." + rawText(c.kind)).c_str()) - before, opens ? 1 : 0) << c.name;
  }
}

TEST(MergeModel, WhileAMergeRunsBeginRefusesAfterTheCountChecksAndAFrameThatFailsEndsIt) {
  BracketLibrary lib({1.0 / 250, 1.0 / 60, 1.0 / 15});
  MergeModel merge;
  {
    // The inner scope bounds the blocked run, so its destructor has finished before the folder and
    // the final message are examined.
    BlockedRun blocked(merge, lib);
    ASSERT_TRUE(merge.isRunning());
    const auto before = counter("feature.merge.hdr");
    lib.library().setSelection({});
    // An empty selection with a cursor is one photo. Both refusals apply at this point, and the
    // message shows which check is made first.
    lib.library().setCursor(lib.library().ids().front());
    merge.begin(MergeKind::hdr, lib.library());
    EXPECT_EQ(message(lib.library()), "Select two or more photos to merge.") << "the count checks come first";
    lib.selectAll();
    merge.begin(MergeKind::hdr, lib.library());
    EXPECT_EQ(message(lib.library()), "A merge is already running.");
    EXPECT_EQ(counter("feature.merge.hdr"), before) << "a refused merge is not counted";
    ASSERT_TRUE(blocked.release());
  }
  // `rfind(prefix, 0) == 0` tests for a prefix. What follows it is the engine's own reason, which
  // the test prints but does not fix.
  EXPECT_EQ(message(lib.library()).rfind("HDR merge failed: ", 0), 0u) << message(lib.library());
  EXPECT_FALSE(merge.finished());
  std::set<std::string> files;
  // The FIFO is listed as well, so four names are expected: the three shots and IMG_0000.dng.
  for (const auto& e : fs::directory_iterator(lib.folder)) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"IMG_0000.dng", "IMG_0001.dng", "IMG_0002.dng", "IMG_0003.dng"}))
      << "no result and no temporary file are left";

  // Idle and usable: two quick actions count two uses and fill the sheet once.
  int fills = 0;
  // Counts fills through the signal, as the final list of sources would look the same after one
  // fill or two.
  QObject::connect(&merge, &MergeModel::sourcesChanged, [&] { ++fills; });
  const auto before = counter("feature.merge.hdr");
  merge.begin(MergeKind::hdr, lib.library());
  // Comes while the first call may still be preparing. It counts as a use of its own but must not
  // fill the sheet a second time.
  merge.begin(MergeKind::hdr, lib.library());
  // Waiting for the end of the preparation as well keeps a late second fill from arriving after
  // the count is compared.
  ASSERT_TRUE(waitUntil([&] { return merge.isPresented() && !merge.isPreparing(); }));
  EXPECT_EQ(counter("feature.merge.hdr") - before, 2);
  EXPECT_EQ(fills, 1);
}

TEST(MergeModel, FillsWithThePhotosFoundAndSaysACatalogError) {
  BracketLibrary lib({1.0 / 250, 1.0 / 60, 1.0 / 15});
  MergeModel merge;
  lib.selectAll();
  // One picked photo leaves the catalog before the sheet fills.
  sql(lib, "DELETE FROM image WHERE id = (SELECT max(id) FROM image)");
  // The selection still holds three ids, one of which no longer has a row. The sheet opens with
  // the two photos that were found rather than failing.
  merge.begin(MergeKind::hdr, lib.library());
  ASSERT_TRUE(waitUntil([&] { return merge.isPresented(); }));
  EXPECT_EQ(merge.sources().size(), 2u);

  merge.setIsPresented(false);
  lib.library().setErrorMessage(std::nullopt);
  // Renaming the table makes the next read of the photos fail with a real SQLite error.
  sql(lib, "ALTER TABLE image RENAME TO image_gone");
  merge.begin(MergeKind::hdr, lib.library());
  // The sheet must stay closed here, so the end of the preparation is the event to wait for.
  ASSERT_TRUE(waitUntil([&] { return !merge.isPreparing(); }));
  EXPECT_FALSE(merge.isPresented()) << "no empty sheet";
  EXPECT_NE(message(lib.library()).find("no such table"), std::string::npos) << message(lib.library());
}

TEST(MergeModel, FillsTheSheetInCaptureOrderWithProposalsAndKeepsOptions) {
  LibraryFixture f(4);
  MergeModel merge;
  // Handed over out of capture order, so the order seen below can only come from `openSheet`.
  auto rows = f.model->store()->summaries({f.id(2), f.id(0), f.id(1), f.id(3)});
  for (auto& r : rows) {
    if (r.id == f.id(3)) r.captureDate.reset();  // undated: first
  }
  merge.openSheet(MergeKind::hdr, rows, {std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  std::vector<std::string> names;
  for (const auto& s : merge.sources()) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"IMG_0003.dng", "IMG_0000.dng", "IMG_0001.dng", "IMG_0002.dng"}));
  // The name and the folder are proposed from the first frame after sorting: here the undated
  // IMG_0003.dng, not the first row passed in.
  EXPECT_EQ(merge.outputName(), "IMG_0003-HDR");
  EXPECT_EQ(merge.outputFolder().toStdString(), f.photoPath(3).parent_path().string());
  EXPECT_TRUE(merge.noteIsWarning());  // no exposures: not a bracket

  merge.setDeghost(0.8);
  merge.setBlendIndex(0);
  // Set so that the next `openSheet` has a reference to clear. The deghost and blend options carry
  // over to a sheet of another kind, but the reference names one particular photo and does not.
  merge.setReferenceIDValue(f.id(1).rawValue);
  merge.openSheet(MergeKind::panorama, rows, {std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(merge.deghost(), 0.8);
  EXPECT_EQ(merge.settings().blend, PanoramaOptions::Blend::feather);
  EXPECT_FALSE(merge.settings().referenceID);
  EXPECT_EQ(merge.outputName(), "IMG_0003-Pano");
  EXPECT_EQ(merge.title(), "Stitch 4 Photos into a Panorama");

  // With no frames there is nothing to derive a name or folder from: the name falls back to
  // "Merged" plus the suffix, and the folder and note stay empty.
  merge.openSheet(MergeKind::hdr, {}, {});
  EXPECT_EQ(merge.outputName(), "Merged-HDR");
  EXPECT_EQ(merge.outputFolder(), "");
  EXPECT_EQ(merge.note(), "");

  // Equal writes stay silent; every write of the sources notifies.
  int scanning = 0, sources = 0;
  QObject::connect(&merge, &MergeModel::isScanningChanged, [&] { ++scanning; });
  QObject::connect(&merge, &MergeModel::sourcesChanged, [&] { ++sources; });
  merge.setDeghost(0.8);
  merge.openSheet(MergeKind::hdr, {}, {});
  EXPECT_EQ(scanning, 0);
  // The list was empty before and after, and the signal is still sent once.
  EXPECT_EQ(sources, 1);
}

TEST(MergeModel, FindsTheBracketOfThreeQuickShots) {
  BracketLibrary lib({1.0 / 250, 1.0 / 60, 1.0 / 15});
  MergeModel merge;
  merge.findBrackets(&lib.library());
  // The flag must be up as soon as `findBrackets` returns, or the wait below would pass before the
  // scan had begun.
  EXPECT_TRUE(merge.isScanning());
  ASSERT_TRUE(waitUntil([&] { return !merge.isScanning(); }));
  ASSERT_EQ(merge.suggestions().size(), 1u);
  // The span is the base-2 logarithm of the ratio between the longest and shortest exposure:
  // (1/15) / (1/250) is about 16.7, which is 4.06 EV. The title below shows it rounded to 4.
  EXPECT_NEAR(merge.suggestions()[0].evSpan, 4.06, 0.1);
  EXPECT_EQ(merge.suggestions()[0].names.front(), "IMG_0001.dng");
  EXPECT_EQ(merge.suggestionTitles()[0], "HDR: 3 shots from IMG_0001.dng (4 EV)\u2026");

  merge.mergeSuggestion(0, &lib.library());
  ASSERT_TRUE(waitUntil([&] { return merge.isPresented(); }));
  EXPECT_EQ(merge.sources().size(), 3u);
  // Offsets are relative to the middle shot: log2(60/250) is -2.06, shown as -2.1, and log2(60/15)
  // is +2.0.
  EXPECT_EQ(merge.note(), "Looks like a 3-shot exposure bracket (-2.1, +0.0, +2.0 EV).");
}

TEST(MergeModel, FindsNoBracketInShotsFarApart) {
  // The shutters are those of the bracket found in the test before, with the shots now an hour
  // apart, so time is the only thing that rules it out.
  BracketLibrary lib({1.0 / 250, 1.0 / 60, 1.0 / 15}, 3600);
  MergeModel merge;
  merge.findBrackets(&lib.library());
  ASSERT_TRUE(waitUntil([&] { return !merge.isScanning(); }));
  EXPECT_TRUE(merge.suggestions().empty());
  // A scan without a find reports through the library's error message, not through the
  // suggestions, which stay empty.
  EXPECT_EQ(lib.library().errorMessage().value_or(""), "No exposure brackets found in this list.");
}

TEST(MergeModel, RunsImportsStacksAndSelectsThenNumbersAndCancels) {
  BracketLibrary lib({1.0 / 250, 1.0 / 60, 1.0 / 15});
  MergeModel merge;
  lib.selectAll();
  merge.begin(MergeKind::hdr, lib.library());
  ASSERT_TRUE(waitUntil([&] { return merge.isPresented(); }));
  // Index 0 is "Off" in the alignment picker's list.
  merge.setAlignmentIndex(0);

  // Without its spaces and extension nothing is left of this name, so the run is refused and the
  // sheet stays open for another try.
  merge.setOutputName("  .DNG ");
  merge.run(&lib.library());
  EXPECT_EQ(lib.library().errorMessage().value_or(""), "Choose a name and folder for the result.");
  EXPECT_TRUE(merge.isPresented());

  // The slash becomes a hyphen, so it cannot lead into a subfolder, and the typed extension is not
  // doubled: the file is "Sunset-HDR.dng".
  merge.setOutputName("Sunset/HDR.dng");
  merge.run(&lib.library());
  EXPECT_FALSE(merge.isPresented());
  EXPECT_TRUE(merge.isRunning());
  ASSERT_TRUE(waitUntil([&] { return !merge.isRunning(); }));
  ASSERT_TRUE(merge.finished()) << lib.library().errorMessage().value_or("");
  EXPECT_EQ(merge.finished()->name, "Sunset-HDR.dng");
  const ImageID merged = merge.finished()->id;
  EXPECT_EQ(lib.library().selection(), (std::unordered_set<ImageID>{merged}));
  auto summary = lib.library().store()->summaries({merged});
  ASSERT_EQ(summary.size(), 1u);
  const fs::path result = lib.folder / "Sunset-HDR.dng";
  ASSERT_TRUE(fs::exists(result));
  // The catalog file: the photo, its starting recipe and the stack it covers.
  const std::string id = std::to_string(merged.rawValue);
  EXPECT_EQ(sql(lib, "SELECT count(*) FROM image WHERE id = " + id), "1");
  // The stack's size is 4, the three shots plus the result, which is the cover. A second stack
  // would add a line to the answer and fail the comparison.
  EXPECT_EQ(sql(lib, "SELECT coverImageID || ' ' || size FROM stack"), id + " 4");
  const double baseline = std::stod(testing::run("exiftool -s -s -s -n -BaselineExposure " + testing::quoted(result)));
  const std::string recipe = sql(lib, "SELECT recipeJSON FROM version WHERE imageID = " + id);
  const auto at = recipe.find("\"exposure\":");
  ASSERT_NE(at, std::string::npos) << recipe;
  // The key with its quotes and colon is 11 characters long, so the number starts at `at + 11`,
  // and `stod` stops at the first character after it. The starting exposure is the file's
  // BaselineExposure limited to 0 to 5: a baseline of -0.3 would give 0.
  EXPECT_NEAR(std::stod(recipe.substr(at + 11)), std::clamp(baseline, 0.0, 5.0), 1e-4) << recipe;
  EXPECT_NE(recipe.find("\"builtin\""), std::string::npos) << "a new photo has the default look: " << recipe;
  EXPECT_EQ(testing::run("exiftool -s -s -s -Software -ExposureTime " + testing::quoted(result)),
            "Zelto DuzadAvo\n1/60\n")
      << "the reference frame is the middle exposure";
  // sha256sum prints the path next to the hash, so this line can only be compared with a later one
  // for the same path.
  const std::string first = testing::run("sha256sum " + testing::quoted(result));

  // The same merge again: a numbered file, identical to the first result,
  // which the importer counts as its duplicate.
  lib.selectAll();
  merge.begin(MergeKind::hdr, lib.library());
  ASSERT_TRUE(waitUntil([&] { return merge.isPresented(); }));
  merge.setOutputName("Sunset-HDR");
  merge.run(&lib.library());
  ASSERT_TRUE(waitUntil([&] { return !merge.isRunning(); })) << (merge.progress() ? merge.progress()->stage : "no progress") << " / " << message(lib.library());
  const fs::path second = lib.folder / "Sunset-HDR 2.dng";
  EXPECT_TRUE(fs::exists(second));
  EXPECT_EQ(testing::run("sha256sum " + testing::quoted(result)), first) << "the first result is untouched";
  // The file is written, but as a duplicate it gives no new photo to select. The `finished` value
  // of the earlier run must be gone too.
  EXPECT_FALSE(merge.finished());
  EXPECT_EQ(message(lib.library()), MergeTexts::duplicateResult(second.string(), "Sunset-HDR.dng"));

  // A cancel before the engine starts: no file, the model idle.
  lib.selectAll();
  merge.begin(MergeKind::hdr, lib.library());
  ASSERT_TRUE(waitUntil([&] { return merge.isPresented(); }));
  merge.setOutputName("Cancelled");
  {
    // Every worker held, so the run's first step cannot start before the cancel.
    PoolHold hold(WorkerPool::shared());
    ASSERT_TRUE(testing_support::pollUntil([&] { return hold.holdsEveryWorker(); })) << "the shared pool never became free";
    // `run` only queues its first step while the workers are held, so the cancel is in place when
    // leaving the scope frees them and the step gets its turn.
    merge.run(&lib.library());
    merge.cancel();
  }
  ASSERT_TRUE(waitUntil([&] { return !merge.isRunning(); }));
  EXPECT_EQ(lib.library().errorMessage().value_or(""), "HDR merge cancelled.");
  EXPECT_FALSE(fs::exists(lib.folder / "Cancelled.dng"));
}

TEST(MergeModel, AFolderThatCannotBeWrittenFailsCleanly) {
  BracketLibrary lib({1.0 / 250, 1.0 / 60});
  MergeModel merge;
  lib.selectAll();
  merge.begin(MergeKind::hdr, lib.library());
  ASSERT_TRUE(waitUntil([&] { return merge.isPresented(); }));
  // A "folder" that is a file: nothing can be created in it.
  merge.setOutputFolder(QString::fromStdString((lib.folder / "IMG_0001.dng").string()));
  // The folder is not empty text, so the run passes the name and folder check, and the failure
  // comes only when the result is to be written.
  merge.run(&lib.library());
  ASSERT_TRUE(waitUntil([&] { return !merge.isRunning(); }));
  EXPECT_EQ(lib.library().errorMessage().value_or("").rfind("HDR merge failed: Could not write the result: ", 0), 0u)
      << lib.library().errorMessage().value_or("");
  EXPECT_FALSE(merge.finished());
}

// ---- the menu ---------------------------------------------------------------------

QQuickItem* menuItemAt(QObject* menu, int i) {
  // Stays null when the menu has no item at `i`, so callers test the result before using it.
  QQuickItem* item = nullptr;
  QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
  return item;
}

// The Merge submenu's entries, in order: "text" or "text (disabled)", "-" for a
// separator, leaving out a hidden one (no height: the menu is closed, so no
// item counts as visible).
std::string menuEntries(QObject* menu) {
  QStringList out;
  const int count = menu->property("count").toInt();
  for (int i = 0; i < count; ++i) {
    QQuickItem* item = menuItemAt(menu, i);
    if (!item || item->height() <= 0) continue;
    const QString text = item->property("text").toString();
    // An item without a text is taken for a separator.
    if (text.isEmpty()) {
      out << "-";
    } else {
      out << text + (item->property("enabled").toBool() ? "" : " (disabled)");
    }
  }
  return out.join(" | ").toStdString();
}

TEST(MergeMenu, EntriesFollowTheSelectionTheScanAndTheSuggestions) {
  BracketLibrary lib({1.0 / 250, 1.0 / 60, 1.0 / 15});
  MergeModel merge;
  QQmlApplicationEngine engine;
  // The context properties are set before the QML is loaded, so its bindings find them when first
  // evaluated. `merge` and `lib` are declared above `engine` and therefore outlive the QML that
  // uses them.
  engine.rootContext()->setContextProperty("mergeModel", &merge);
  engine.rootContext()->setContextProperty("library", &lib.library());
  engine.loadData(R"(import QtQuick
import QtQuick.Controls
ApplicationWindow { width: 300; height: 300; visible: true
  property var menu: Qt.createComponent("qrc:/zelto/merge/qml/MergeMenuItems.qml").createObject(contentItem, { library: library })
})");
  ASSERT_FALSE(engine.rootObjects().isEmpty());
  auto* menu = engine.rootObjects().value(0)->property("menu").value<QObject*>();
  ASSERT_NE(menu, nullptr);
  lib.library().setCursor(lib.library().ids().front());
  EXPECT_EQ(menuEntries(menu), "HDR\u2026 (disabled) | Panorama\u2026 (disabled) | - | Find Exposure Brackets") << "a cursor alone is one photo; no trailing separator";

  lib.selectAll();
  EXPECT_TRUE(menuEntries(menu).starts_with("HDR\u2026 | Panorama\u2026 | -"));
  merge.findBrackets(&lib.library());
  // The scan's entry changes its text and is disabled while the scan runs, which makes it the last
  // entry until a suggestion appears.
  EXPECT_TRUE(menuEntries(menu).ends_with("Looking for Brackets\u2026 (disabled)"));
  ASSERT_TRUE(waitUntil([&] { return !merge.isScanning(); }));
  EXPECT_EQ(menuEntries(menu),
            "HDR\u2026 | Panorama\u2026 | - | Find Exposure Brackets | - | HDR: 3 shots from IMG_0001.dng (4 EV)\u2026");

  lib.library().setSelection({});
  // Index 5, counted from 0 with separators included: HDR, Panorama, separator, Find Exposure
  // Brackets, separator, suggestion.
  QQuickItem* suggestion = menuItemAt(menu, 5);
  ASSERT_NE(suggestion, nullptr);
  // Raises the item's signal directly, since the menu is closed and cannot be clicked.
  QMetaObject::invokeMethod(suggestion, "triggered");
  ASSERT_TRUE(waitUntil([&] { return merge.isPresented(); }));
  EXPECT_EQ(lib.library().selection().size(), 3u) << "choosing the bracket selects its photos";
  EXPECT_EQ(lib.library().cursor(), merge.suggestions()[0].ids.front());
  EXPECT_EQ(merge.kindText(), "hdr");

  // While a merge runs only the suggestion stays enabled; choosing it
  // selects its photos and says that a merge runs.
  BlockedRun blocked(merge, lib);
  EXPECT_EQ(menuEntries(menu), "HDR\u2026 (disabled) | Panorama\u2026 (disabled) | - | Find Exposure Brackets (disabled) | - | "
                               "HDR: 3 shots from IMG_0001.dng (4 EV)\u2026");
  // Cleared, so that the three photos selected below can only come from choosing the suggestion.
  lib.library().setSelection({});
  QMetaObject::invokeMethod(suggestion, "triggered");
  EXPECT_EQ(lib.library().selection().size(), 3u);
  EXPECT_EQ(message(lib.library()), "A merge is already running.");
}

// ---- the sheet --------------------------------------------------------------------

struct Sheet {
  // `library` is held by the QML context without being owned, so it must outlive the sheet.
  explicit Sheet(LibraryModel& library) {
    engine.rootContext()->setContextProperty("mergeModel", &merge);
    engine.rootContext()->setContextProperty("library", &library);
    engine.loadData(R"(import QtQuick
import QtQuick.Controls
ApplicationWindow { width: 560; height: 760; visible: true
  Loader { source: "qrc:/zelto/merge/qml/MergeSheet.qml" } })");
    // Null when the QML fails to load. The tests assert on it first, because `prop` and `save` use
    // it unchecked.
    window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
  }
  // A named item's property; an invalid value when there is no such item.
  QVariant prop(const char* name, const char* property) {
    QObject* o = window->findChild<QObject*>(name);
    return o ? o->property(property) : QVariant();
  }
  // Keeps a picture of the window for people to look at; nothing compares it, and a failed save
  // does not fail the test.
  void save(const char* file) {
    fs::create_directories(ZELTO_ARTEFACTS_DIR);
    window->grabWindow().save(QString::fromStdString((fs::path(ZELTO_ARTEFACTS_DIR) / file).string()));
  }
  // Selects the shoot's photos and waits for the sheet of `kind`.
  bool open(BracketLibrary& lib, MergeKind kind) {
    lib.selectAll();
    merge.begin(kind, lib.library());
    // Waits for the Run button to show rather than for the model's flag, so the QML is loaded
    // before the caller reads its items. False means that it did not appear in time.
    return waitUntil([&] { return prop("mergeRun", "visible").toBool(); });
  }
  // Declared before `engine`: members are destroyed in reverse order, so the QML goes before the
  // model it is bound to. `window` belongs to the engine and is not deleted here.
  MergeModel merge;
  QQmlApplicationEngine engine;
  QQuickWindow* window = nullptr;
};

TEST(MergeSheet, ShowsEachKindsSectionsTitlesAndRunButton) {
  BracketLibrary lib({1.0 / 250, 1.0 / 60, 1.0 / 15});
  Sheet sheet(lib.library());
  ASSERT_NE(sheet.window, nullptr);
  ASSERT_TRUE(sheet.open(lib, MergeKind::hdr));
  testing_support::settle(200);
  EXPECT_EQ(sheet.prop("mergeTitle", "text").toString(), "Merge 3 Photos to HDR");
  EXPECT_EQ(sheet.prop("mergeRun", "text").toString(), "Merge");
  EXPECT_TRUE(sheet.prop("mergeSection", "visible").toBool());
  EXPECT_FALSE(sheet.prop("panoramaSection", "visible").toBool());
  // Each frame's line shows its exposure beside its name, inside the sheet.
  auto* frames = sheet.window->findChild<QObject*>("mergeSources");
  ASSERT_NE(frames, nullptr);
  for (const auto& [index, exposure] : std::vector<std::pair<int, QString>>{{0, "1/250 s  f/8.0  ISO 100"}, {2, "1/15 s  f/8.0  ISO 100"}}) {
    QQuickItem* row = nullptr;
    QMetaObject::invokeMethod(frames, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
    ASSERT_NE(row, nullptr) << index;
    QQuickItem* label = nullptr;
    for (QQuickItem* child : row->childItems()) {
      // The label carries no fixed name, so it is found by its prefix among the row's direct
      // children.
      if (child->objectName().startsWith("exposure.")) label = child;
    }
    ASSERT_NE(label, nullptr) << index;
    EXPECT_EQ(label->property("text").toString(), exposure) << index;
    EXPECT_TRUE(label->isVisible()) << index;
    // Mapped to the scene, so the label's right edge can be compared with the window's width
    // whatever items it is nested in.
    const QRectF shown = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
    EXPECT_GT(shown.width(), 0) << index;
    EXPECT_LE(shown.right(), sheet.window->width()) << index;
  }
  EXPECT_EQ(sheet.prop("strengthText", "text").toString(), "50%");
  EXPECT_EQ(sheet.prop("alignmentPicker", "currentText").toString(), "Shift and Rotate");
  EXPECT_TRUE(sheet.prop("mergeRun", "enabled").toBool());
  sheet.save("merge-sheet-hdr.png");

  // A name of spaces alone disables the button just as an empty folder does below.
  sheet.merge.setOutputName("   ");
  EXPECT_FALSE(sheet.prop("mergeRun", "enabled").toBool());
  sheet.merge.setOutputName("x");
  sheet.merge.setOutputFolder("");
  EXPECT_FALSE(sheet.prop("mergeRun", "enabled").toBool());
  EXPECT_EQ(sheet.prop("folderText", "text").toString(), "Choose\u2026");

  sheet.merge.setIsPresented(false);
  lib.selectAll();
  sheet.merge.begin(MergeKind::panorama, lib.library());
  ASSERT_TRUE(waitUntil([&] { return sheet.merge.isPresented(); }));
  // Lets bindings and layout catch up with the model before the items are read and the picture is
  // taken.
  testing_support::settle(200);
  EXPECT_EQ(sheet.prop("mergeTitle", "text").toString(), "Stitch 3 Photos into a Panorama");
  EXPECT_EQ(sheet.prop("mergeRun", "text").toString(), "Stitch");
  EXPECT_FALSE(sheet.prop("mergeSection", "visible").toBool());
  EXPECT_TRUE(sheet.prop("panoramaSection", "visible").toBool());
  EXPECT_EQ(sheet.prop("blendPicker", "currentText").toString(), "Two-band (sharper seams)");
  EXPECT_EQ(sheet.prop("projectionPicker", "model").toStringList(),
            (QStringList{"Automatic", "Perspective", "Cylindrical", "Spherical"}));
  EXPECT_EQ(sheet.prop("blendPicker", "model").toStringList(), (QStringList{"Feather", "Two-band (sharper seams)"}));
  sheet.save("merge-sheet-panorama.png");
}

// A result of the asked name in the folder already (a merge run before)
// is said on the sheet with the name this one will take.
TEST(MergeSheet, SaysWhenTheNameIsTakenAndWhichNameTheResultTakes) {
  BracketLibrary lib({1.0 / 250, 1.0 / 60, 1.0 / 15});
  Sheet sheet(lib.library());
  ASSERT_NE(sheet.window, nullptr);
  ASSERT_TRUE(sheet.open(lib, MergeKind::hdr));
  EXPECT_FALSE(sheet.prop("destinationNote", "visible").toBool());
  // The proposed folder and name are read from the open sheet, so the files written below clash
  // with exactly what the next sheet will propose.
  const fs::path folder = sheet.merge.outputFolder().toStdString();
  const std::string name = sheet.merge.outputName().toStdString();
  // Plain text is enough here, as only the file's existence matters. With the plain name and " 2"
  // both taken, the next free one is " 3".
  writeTestFile(folder / (name + ".dng"), "an earlier result");
  writeTestFile(folder / (name + " 2.dng"), "and another");
  // The files appeared behind the sheet's back, so it is closed and opened again to look at the
  // folder afresh.
  sheet.merge.setIsPresented(false);
  ASSERT_TRUE(sheet.open(lib, MergeKind::hdr));
  ASSERT_TRUE(waitUntil([&] { return sheet.prop("destinationNote", "visible").toBool(); }));
  EXPECT_EQ(sheet.prop("destinationNote", "text").toString().toStdString(),
            "\u201C" + name + ".dng\u201D is already in this folder: the result will be saved as \u201C" + name + " 3.dng\u201D.");
  sheet.merge.setOutputName("Fresh");
  EXPECT_TRUE(waitUntil([&] { return !sheet.prop("destinationNote", "visible").toBool(); }))
      << "a free name needs no word";
}

TEST(MergeSheet, EscapeClosesReturnRunsAndARunningMergeDisablesTheButton) {
  BracketLibrary lib({1.0 / 250, 1.0 / 60, 1.0 / 15});
  Sheet sheet(lib.library());
  ASSERT_NE(sheet.window, nullptr);
  ASSERT_TRUE(sheet.open(lib, MergeKind::hdr));
  EXPECT_EQ(sheet.prop("alignmentPicker", "model").toStringList(), (QStringList{"Off", "Shift", "Shift and Rotate"}));
  EXPECT_EQ(sheet.prop("referencePicker", "currentText").toString(), "Middle exposure");
  sheet.merge.setDeghost(0.8);
  QTest::keyClick(sheet.window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !sheet.merge.isPresented(); }));
  EXPECT_EQ(sheet.merge.deghost(), 0.8) << "closing keeps the options";
  EXPECT_FALSE(sheet.merge.isRunning());

  // The selection made by `open` is still in place, so no new one is needed.
  sheet.merge.begin(MergeKind::hdr, lib.library());
  ASSERT_TRUE(waitUntil([&] { return sheet.prop("mergeRun", "visible").toBool(); }));
  QTest::keyClick(sheet.window, Qt::Key_Return);
  // Return must start the run and close the sheet within the key event itself; nothing is waited
  // for here.
  EXPECT_TRUE(sheet.merge.isRunning());
  EXPECT_FALSE(sheet.merge.isPresented());
  ASSERT_TRUE(waitUntil([&] { return !sheet.merge.isRunning(); }));
  ASSERT_TRUE(sheet.merge.finished()) << message(lib.library());
  // The name was left as proposed, from the first frame in capture order.
  EXPECT_EQ(sheet.merge.finished()->name, "IMG_0001-HDR.dng");

  BlockedRun blocked(sheet.merge, lib);
  // Starting the blocked run closed the sheet, so it is shown again by hand to see its button
  // during a merge.
  sheet.merge.setIsPresented(true);
  ASSERT_TRUE(waitUntil([&] { return sheet.prop("mergeRun", "visible").toBool(); }));
  EXPECT_FALSE(sheet.prop("mergeRun", "enabled").toBool());
}

}  // namespace
}  // namespace zelto
