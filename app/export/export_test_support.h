// app/export/export_test_support.h: an export model over a real catalog.
//
// `ExportFixture` keeps a catalog in a temporary home, adds photo files to
// it (with the camera facts LibRaw reads from real RAW files), opens the
// library model on it and an export model beside it with in-memory
// defaults and its own preset folder. `StubRenderer` stands in for the GPU
// where a test needs jobs to end a chosen way: by the file name's first
// word, "fail" throws, "block" waits until its job is cancelled, anything
// else gives a 4 × 4 bitmap.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/export/export_model.h"
#include "app/library/library_model_test_support.h"
#include "export/export_renderer.h"

namespace zelto::testing_support {

class StubRenderer final : public ExportRenderer {
 public:
  using ExportRenderer::render;
  ExportBitmap render(const ExportJob::Source& source, const EditRecipe& recipe,
                      std::optional<std::int64_t> maxLongEdge, ExportBitDepth bitDepth,
                      const std::optional<Watermark>& watermark, std::stop_token stop) override;
  std::atomic<int> blocked{0};  // renders waiting for their cancellation
};

struct ExportFixture {
  ExportFixture();
  ~ExportFixture();

  /// Adds `files` (written already) to the catalog, in order; before `open`.
  void add(const std::vector<std::filesystem::path>& files);
  /// Adds `names` as small files in the photo folder (for the stub renderer).
  void addStubPhotos(const std::vector<std::string>& names);
  /// Opens the library and the export model (`options.defaults` and the
  /// preset folder are the fixture's).
  void open(ExportModelOptions options = {});
  /// Options whose renderer is `stub`, one job at a time.
  ExportModelOptions stubOptions();

  LibraryModel& library() { return *catalog.model; }
  ImageID id(int i) const { return ImageID{i + 1}; }
  /// Selects the photos at `indices`, the first one the cursor.
  void select(const std::vector<int>& indices);
  /// Waits until the running export or copy has ended.
  bool waitIdle(int ms = testing_support::kWaitLimitMs);

  LibraryFixture catalog{0, false};
  std::filesystem::path out = catalog.home.path() / "out";
  std::filesystem::path presets = catalog.home.path() / "presets";
  std::shared_ptr<StubRenderer> stub = std::make_shared<StubRenderer>();
  std::unique_ptr<ExportModel> model;
  int photos = 0;
};

}  // namespace zelto::testing_support
