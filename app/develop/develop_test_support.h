// app/develop/develop_test_support.h: a real catalog, real GPU engine and a develop model over them.
//
// `DevelopFixture` opens a WAL catalog in a temporary home, adds photos
// whose files are small real files, decodes them through a mosaic cache
// that makes a synthetic Bayer mosaic of the size in the file's name
// ("IMG_0001_64x48.raw"; a name with "broken" fails to decode, one with
// "held" waits while `holdDecodes` is set), and builds
// a `DevelopModel` on manual timers and the process's one llvmpipe engine.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "app/develop/background_jobs.h"
#include "app/develop/develop_model.h"
#include "app/library/library_model_test_support.h"
#include "app/library/mosaic_cache.h"
#include "export/raw_denoiser.h"
#include "tests/support/temp_dir.h"

namespace zelto::develop_test {

using testing_support::settle;
using testing_support::waitUntil;

/// While true, the decodes of photos tagged "held" wait: a test acts during the load.
extern std::atomic<bool> holdDecodes;

/// One engine for the whole test process (making one compiles every kernel).
std::shared_ptr<RenderEngine> sharedEngine();
/// A Bayer mosaic of w x h with a smooth gradient, white level 4095.
RawMosaic syntheticMosaic(int width, int height);
/// Four upright patches, left to right: saturated red, green and blue,
/// then neutral grey (photos whose file name holds "patches").
RawMosaic patchMosaic(int width, int height);
/// A blue ball (a quarter of the height in radius, left of centre) before a
/// neutral grey ground (photos whose file name holds "subject").
RawMosaic subjectMosaic(int width, int height);

/// QML of a dark application window of `width` x `height` holding `body`,
/// with the shared controls (and `extraImports`, the views' folders) imported:
/// the host the UI tests load their views in.
QByteArray hostWindowQml(int width, int height, const char* body, const char* extraImports = "");

/// The application's slot lookup as the canvas uses it, over a table of
/// slot names and the viewport's QML files that fill them.
class DevelopSlots : public QObject {
  Q_OBJECT
 public:
  explicit DevelopSlots(QMap<QString, QString> files) : files_(std::move(files)) {}
  Q_INVOKABLE QString viewURL(const QString& slot) const {
    return files_.contains(slot) ? "qrc:/zelto/develop/viewport/qml/" + files_[slot] : QString();
  }

 private:
  QMap<QString, QString> files_;
};

/// Holds background jobs until the test runs them; answers are returned, not posted.
struct ManualJobs {
  std::deque<BackgroundJob> jobs;
  JobRunner runner() {
    return [this](BackgroundJob job) { jobs.push_back(std::move(job)); };
  }
  /// Runs the oldest job's background half; its answer is for the test to call.
  std::function<void()> work() {
    BackgroundJob job = std::move(jobs.front());
    jobs.pop_front();
    return job();
  }
  void drain() {
    while (!jobs.empty()) work()();
  }
};

struct DevelopFixture {
  explicit DevelopFixture(bool withCatalog = true);
  ~DevelopFixture();

  /// Adds a photo of w x h (a real small file) and returns its row.
  ImageSummary addPhoto(int width, int height, const std::string& tag = "");
  /// Loads and waits until the load has finished (or failed).
  bool open(const ImageSummary& s);
  /// Moves the manual clock on and lets the queued results arrive.
  void advance(std::chrono::milliseconds by);
  /// Waits until `n` saves have completed in total.
  bool waitForSaves(std::int64_t n);
  bool waitForHistogramIdle();

  TempHome home;
  std::shared_ptr<CatalogStore> catalog;
  // Looks for its model only in the test's home: no host's model is used.
  RawDenoiser denoiser{{home.path() / "models" / "RawNINDLinear.onnx"}};
  ManualTimers timers;
  MosaicCache mosaics;
  std::unique_ptr<DevelopModel> model;
  int added = 0;
};

}  // namespace zelto::develop_test
