/*
 * Builds the catalog and export model that the export tests run on, with a renderer whose outcome
 * is chosen by file name. Photos are inserted into the catalog database first, then `open` starts
 * the library model and the export model over it; adding must therefore come before opening. The
 * running photo count links the steps: it spaces the capture times and tells the catalog fixture
 * how many photos to expect.
 */
#include "app/export/export_test_support.h"

#include <thread>

#include "catalog/catalog_store.h"
#include "export/export_error.h"
#include "raw/libraw_decoder.h"
#include "tests/support/temp_dir.h"

namespace zelto::testing_support {

ExportBitmap StubRenderer::render(const ExportJob::Source& source, const EditRecipe&, std::optional<std::int64_t>,
                                  ExportBitDepth, const std::optional<Watermark>&, std::stop_token stop) {
  const std::string name = source.url.filename().string();
  if (name.starts_with("fail")) throw ExportError::renderFailed("stub refuses " + name);
  if (name.starts_with("block")) {
    ++blocked;
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Counted down before the throw, so `blocked` is the number of renders waiting right now.
    --blocked;
    throw ExportError::cancelled();
  }
  return ExportBitmap(4, 4, 8, ExportColorSpace::sRGB, [](std::int64_t, std::int64_t) { return 0x8040c0u; });
}

ExportFixture::ExportFixture() = default;

// Lets a running job end before the model is destroyed, then settles so that events still queued
// are handled while the catalog exists.
ExportFixture::~ExportFixture() {
  if (model) waitIdle();
  model.reset();
  settle(20);
}

void ExportFixture::add(const std::vector<std::filesystem::path>& files) {
  CatalogStore store(catalog.data / "catalog.sqlite");
  std::vector<NewImage> batch;
  LibRawDecoder libraw;
  for (const auto& file : files) {
    NewImage n;
    n.absolutePath = file.string();
    // Made from the path, so files with equal content still get different hashes.
    n.contentHash = "hash-" + file.string();
    n.fileSize = static_cast<std::int64_t>(std::filesystem::file_size(file));
    // One minute apart and continuing over several calls: the third photo added gets 1,715,000,000
    // + 120 seconds.
    n.captureDate = timeFromSeconds(1'715'000'000 + 60 * (photos + static_cast<int>(batch.size())));
    try {
      const RawMetadata m = libraw.metadata(file);
      n.make = m.make;
      n.model = m.model;
      if (!m.lens.empty()) n.lens = m.lens;
    } catch (const std::exception&) {
      // Not a RAW file LibRaw reads: the stub renderer's photos.
    }
    batch.push_back(std::move(n));
  }
  store.insertImages(batch);
  photos += static_cast<int>(files.size());
}

void ExportFixture::addStubPhotos(const std::vector<std::string>& names) {
  std::vector<std::filesystem::path> files;
  for (const std::string& n : names) {
    files.push_back(catalog.photos / n);
    writeTestFile(files.back(), "stub " + n);
  }
  add(files);
}

void ExportFixture::open(ExportModelOptions options) {
  catalog.count = photos;
  catalog.open();
  // Replaces whatever defaults the caller passed, so tests cannot touch real settings.
  options.defaults = catalog.defaults;
  options.presetDirectory = presets;
  model = std::make_unique<ExportModel>(std::move(options));
  settle(30);  // the first reload of the presets
}

ExportModelOptions ExportFixture::stubOptions() {
  ExportModelOptions o;
  // Captures a copy of the shared pointer, so each call hands out the stub whose `blocked` count
  // the test reads.
  o.makeRenderer = [stub = stub] { return stub; };
  o.concurrency = 1;
  return o;
}

void ExportFixture::select(const std::vector<int>& indices) {
  std::vector<ImageID> ids;
  for (int i : indices) ids.push_back(id(i));
  library().selectPhotos(ids);
}

bool ExportFixture::waitIdle(int ms) {
  // Settles first, so that a job just requested has a chance to start before idleness is tested.
  settle(5);
  return waitUntil([&] { return !model->isRunning(); }, ms);
}

}  // namespace zelto::testing_support
