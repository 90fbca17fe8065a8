/*
 * Builds a tether model on simulated cameras for tests and drives it through connecting and
 * shooting. The constructor prepares the library, log and both backends, but the model waits for
 * make(), so a test can alter the defaults first. connectMock() calls make() itself if needed, and
 * shootAndWait() relies on a model that already exists.
 */
#include "app/tether/tether_test_support.h"

#include <QSignalSpy>
#include <fstream>
#include <iterator>

#include "tether/liveview/live_view_pump.h"

namespace zelto::testing_support {

std::filesystem::path sampleCR2() { return "/usr/share/doc/rawtran/IMG_5952.CR2"; }

std::vector<MockFrame> cr2Shots(std::int64_t n) {
  // The sample is read once per process and copied for each call. Shot 12 becomes the file's bytes
  // followed by the characters '1' and '2', named DSC_0012.CR2.
  static const Bytes raw = [] {
    std::ifstream in(sampleCR2(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }();
  Bytes bytes = raw;
  for (char c : std::to_string(n)) bytes.push_back(static_cast<std::uint8_t>(c));
  char name[32];
  std::snprintf(name, sizeof name, "DSC_%04lld.CR2", static_cast<long long>(n));
  return {MockFrame{name, MockContent::bytes(std::move(bytes)), std::nullopt, std::nullopt}};
}

std::shared_ptr<MockPTPIPCamera> addNikonToPair(TetherModel& model, bool pairedElsewhere) {
  MockPTPIPCamera::Options o{.model = "Z 8", .nikonExtension = true, .nikonPairing = true};
  if (pairedElsewhere) o.pairedGUID = Bytes(16, 0xab);
  auto camera = MockPTPIPCamera::make(o);
  // The camera has to be started first, since start() yields the port that the model is given.
  const std::uint16_t port = camera->start();
  model.addWirelessCamera("127.0.0.1", QString::number(port), "Studio Z 8");
  return camera;
}

TetherRig::TetherRig(Options o) : options(std::move(o)) {
  library.open();
  // Created before the wireless backend, whose settings take this log.
  log = std::make_shared<TetherLog>(library.home.path() / "tether.log", 10'000'000);
  mock = MockTetherBackend::make(options.cameras, cr2Shots, std::make_shared<SystemTetherClock>(), LiveViewConfig{});
  wireless = PTPIPBackend::make(defaults, fastWirelessSettings(library.home.path(), log));
}

TetherRig::~TetherRig() {
  // The model goes first, while the library, log and backends it uses are still alive; members are
  // destroyed after this body ends.
  model.reset();
  settle(50);
}

TetherModel& TetherRig::make() {
  TetherModel::Options o;
  o.defaults = defaults;
  o.log = log;
  o.clock = options.clock;
  o.wireless = wireless;
  o.today = options.today;
  o.hotFolderSettle = 0.3;
  auto usb = options.withUSBMock ? mock : nullptr;
  auto wifi = wireless;
  // Captures copies of the shared pointers, not the rig. Without the USB mock, usb is null and the
  // list holds just the Wi-Fi backend.
  o.backends = [usb, wifi] {
    std::vector<std::shared_ptr<TetherBackend>> b;
    if (usb) b.push_back(usb);
    b.push_back(wifi);
    return b;
  };
  model = std::make_unique<TetherModel>(o);
  model->setLibrary(library.model.get());
  return *model;
}

bool TetherRig::connectMock() {
  if (!model) make();
  // A folder the test has already chosen is kept.
  if (model->customFolder().isEmpty()) model->setCustomFolder(QString::fromStdString(folder.string()));
  std::filesystem::create_directories(folder);
  model->startSession();
  if (!waitUntil([&] { return model->selectedCameraID() == "mock-z9"; })) return false;
  model->connectCamera();
  return waitUntil([&] { return model->canShoot(); });
}

std::optional<std::filesystem::path> TetherRig::shootAndWait(int ms) {
  // The spy must exist before the shutter fires, or a signal emitted during the call would be
  // missed.
  QSignalSpy taken(model.get(), &TetherModel::frameTaken);
  model->shutter();
  if (!waitUntil([&] { return taken.count() > 0; }, ms)) return std::nullopt;
  return std::filesystem::path(taken.first().first().toString().toStdString());
}

}  // namespace zelto::testing_support
