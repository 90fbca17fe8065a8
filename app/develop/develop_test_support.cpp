/*
 * Builds what the develop tests run on: synthetic mosaics, a model over a temporary catalog, and
 * the QML of a host window. A photo is described by its file name alone: addPhoto writes the tag
 * and size into it, and decodeByName, handed to the mosaic cache, reads them back to pick a
 * mosaic, wait or throw. open loads such a photo and waits for the load and the histogram, while
 * timed work moves on through advance. The engine and holdDecodes are shared by the whole process,
 * the rest belongs to one fixture.
 */
#include "app/develop/develop_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

namespace zelto::develop_test {

// The static is made on the first call and kept until the process ends, so later fixtures get the
// same engine.
std::shared_ptr<RenderEngine> sharedEngine() {
  static std::shared_ptr<RenderEngine> engine = RenderEngine::create(PixelFormat::bgra8Unorm);
  return engine;
}

namespace {

/// A Bayer mosaic's fixed facts: RGGB, black 64, white 4095, multipliers (2, 1, 1.5), sRGB primaries.
RawMosaic::Init bayerInit(int width, int height) {
  RawMosaic::Init init;
  init.isBayer = true;
  init.width = width;
  init.height = height;
  // One 2 x 2 cell in reading order, 0 red, 1 green, 2 blue; the channel formulas in the mosaics
  // below must follow the same layout.
  init.cfa = {0, 1, 1, 2};
  init.blackLevel = {64, 64, 64, 64};
  init.whiteLevel = 4095;
  init.cameraMultipliers = {2.0f, 1, 1.5f, 1};
  init.cameraToSRGB = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // This reserves room but adds nothing: the caller has to push width * height values, row by row.
  // The cast comes before the product so that it is worked out in std::size_t.
  init.pixels.reserve(static_cast<std::size_t>(width) * height);
  return init;
}

}  // namespace

RawMosaic syntheticMosaic(int width, int height) {
  RawMosaic::Init init = bayerInit(width, height);
  for (int y = 0; y < height; ++y) {
    // The ramp ignores the colour filter and stays between black and white level: at 64 x 48 the
    // last pixel is 300 + 1476 + 783 = 2559.
    for (int x = 0; x < width; ++x) init.pixels.push_back(static_cast<std::uint16_t>(300 + (x * 1500) / width + (y * 800) / height));
  }
  return RawMosaic(std::move(init));
}

RawMosaic patchMosaic(int width, int height) {
  RawMosaic::Init init = bayerInit(width, height);
  // Raw levels above black of red, green and blue per patch: after the
  // as-shot multipliers (2, 1, 1.5) the grey patch is neutral.
  constexpr int patches[4][3] = {{1800, 60, 60}, {40, 2600, 40}, {60, 60, 1600}, {600, 1200, 800}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer division picks the patch: at width 64, x 0 to 15 give patch 0 and x 48 to 63 give
      // patch 3.
      const int* p = patches[std::min(3, x * 4 / width)];
      const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
      // The black level is added back because the table counts from black; the highest value is
      // 2600 + 64 = 2664, well under white.
      init.pixels.push_back(static_cast<std::uint16_t>(64 + p[channel]));
    }
  }
  return RawMosaic(std::move(init));
}

RawMosaic subjectMosaic(int width, int height) {
  RawMosaic::Init init = bayerInit(width, height);
  constexpr int ground[3] = {600, 1200, 800}, ball[3] = {60, 60, 1600};
  // At 600 x 400 the ball is centred on (210, 200) with a radius of 100 pixels.
  const double cx = 0.35 * width, cy = 0.5 * height, r = 0.25 * height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int* p = std::hypot(x - cx, y - cy) <= r ? ball : ground;
      const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
      init.pixels.push_back(static_cast<std::uint16_t>(64 + p[channel]));
    }
  }
  return RawMosaic(std::move(init));
}

// Atomic because a test clears it while decodeByName is polling it in another thread.
std::atomic<bool> holdDecodes{false};

namespace {

RawMosaic decodeByName(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  // Checked before the wait, so a name with both words fails at once.
  if (name.find("broken") != std::string::npos) throw std::runtime_error("not a RAW file");
  while (name.find("held") != std::string::npos && holdDecodes.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  int w = 0, h = 0;
  // The last underscore is the one before the size, so a tag may hold underscores too. From
  // "IMG_0001_64x48.raw" the scan reads 64 and 48 and ignores the rest.
  const auto at = name.rfind('_');
  if (at == std::string::npos || std::sscanf(name.c_str() + at + 1, "%dx%d", &w, &h) != 2) {
    throw std::runtime_error("no size in the name");
  }
  if (name.find("patches") != std::string::npos) return patchMosaic(w, h);
  if (name.find("subject") != std::string::npos) return subjectMosaic(w, h);
  return syntheticMosaic(w, h);
}

}  // namespace

DevelopFixture::DevelopFixture(bool withCatalog)
    : catalog(std::make_shared<CatalogStore>(home.path() / "catalog.sqlite")),
      mosaics(320'000'000, decodeByName) {
  // The model gets plain pointers to the fixture's timers, mosaics and denoiser, so these members
  // have to outlive it; model is declared after them for that reason.
  DevelopModel::Options o;
  o.makeEngine = [] { return sharedEngine(); };
  o.timers = &timers;
  o.mosaics = &mosaics;
  o.denoiser = &denoiser;
  o.profileFolder = home.path() / "CameraProfiles";
  o.warmUp = false;
  model = std::make_unique<DevelopModel>(o);
  if (withCatalog) {
    model->setStore(std::make_shared<CatalogRecipeStore>(catalog));
    model->setCatalog(catalog);
  }
  model->waitForEngine();
}

DevelopFixture::~DevelopFixture() {
  holdDecodes = false;  // a test that failed while it held them ends instead of waiting for them
  // The model goes while the members it points to are still alive, and the settling comes after
  // it.
  model.reset();
  settle(10);
}

ImageSummary DevelopFixture::addPhoto(int width, int height, const std::string& tag) {
  ++added;
  char name[64];
  // The counter keeps names and hashes distinct: a first photo tagged "held" becomes
  // "IMG_0001held_64x48.raw". The buffer takes 63 characters, so a tag has to be short enough to
  // leave the size whole.
  std::snprintf(name, sizeof name, "IMG_%04d%s_%dx%d.raw", added, tag.c_str(), width, height);
  const std::filesystem::path file = home.path() / "photos" / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "raw " << added;
  NewImage n;
  n.absolutePath = file.string();
  n.contentHash = "hash" + std::to_string(added);
  n.fileSize = 5;
  n.width = width;
  n.height = height;
  catalog->insertImages({n});
  // The count serves as the new row's ID, which holds while IDs run from 1 without gaps; a test
  // that deletes photos could not rely on it.
  const ImageID id{static_cast<std::int64_t>(catalog->imageCount())};
  auto rows = catalog->summaries({id});
  return rows.front();
}

bool DevelopFixture::open(const ImageSummary& s) {
  model->load(s);
  // True says that the waiting ended, not that the photo decoded: a failed load stops loading as
  // well.
  return waitUntil([&] { return !model->isLoading(); }) && waitForHistogramIdle();
}

void DevelopFixture::advance(std::chrono::milliseconds by) {
  timers.advance(by);
  settle(1);
}

bool DevelopFixture::waitForSaves(std::int64_t n) {
  return waitUntil([&] { return model->savesCompleted() >= n; });
}

bool DevelopFixture::waitForHistogramIdle() {
  return waitUntil([&] { return !model->histogramInFlight(); });
}

QByteArray hostWindowQml(int width, int height, const char* body, const char* extraImports) {
  // extraImports stands directly before another import, so it has to end with a line break. body
  // is pasted unchanged inside the window.
  return QByteArray("import QtQuick\nimport QtQuick.Controls\n") + extraImports +
         "import \"qrc:/zelto/controls/qml\"\n"
         "ApplicationWindow {\n"
         "    width: " + QByteArray::number(width) + "\n"
         "    height: " + QByteArray::number(height) + "\n"
         "    visible: true\n"
         "    color: \"#1e1e1e\"\n"
         "    palette.window: \"#1e1e1e\"\n"
         "    palette.windowText: \"#e6e6e6\"\n"
         "    palette.base: \"#252525\"\n"
         "    palette.text: \"#e6e6e6\"\n"
         "    palette.button: \"#3a3a3a\"\n"
         "    palette.buttonText: \"#e6e6e6\"\n"
         "    palette.mid: \"#8a8a8a\"\n"
         "    palette.highlight: \"#3d8bfd\"\n" + body + "\n}\n";
}

}  // namespace zelto::develop_test

#include "moc_develop_test_support.cpp"
