// app/tether/tether_test_support.h: a tether model over a real catalog.
//
// `TetherRig` opens a library model on a real catalog file in a temporary
// home, and a tether model over in-memory defaults whose session uses the
// simulated tether backend (one camera, "mock-z9") and a real Wi-Fi
// backend with fast timings and no service browsing. Shots are copies of
// the Canon CR2 of the documentation package, each with its own trailing
// bytes so the catalog sees distinct photos.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/library/library_model_test_support.h"
#include "app/tether/tether_model.h"
#include "tether/testing/mock_ptpip_camera.h"
#include "tether/testing/mock_tether_backend.h"
#include "tether/wifi/test_support/fast_wireless_settings.h"

namespace zelto::testing_support {

/// The CR2 of the rawtran-doc package (installed by the project's setup).
std::filesystem::path sampleCR2();
/// Frames of shot n: one CR2 named DSC_000n.CR2 with n as trailing bytes.
std::vector<MockFrame> cr2Shots(std::int64_t n);

/// A Nikon camera on 127.0.0.1 that must be paired before it shoots, added
/// to `model` by address as "Studio Z 8"; paired with another computer's
/// identifier when `pairedElsewhere`.
std::shared_ptr<MockPTPIPCamera> addNikonToPair(TetherModel& model, bool pairedElsewhere = false);

struct TetherRig {
  struct Options {
    std::optional<std::vector<TetherCamera>> cameras;  // absent: the mock's one camera
    std::shared_ptr<TetherClock> clock;                // absent: the system clock
    bool withUSBMock = true;
    std::string today = "2024-05-17";
  };
  TetherRig() : TetherRig(Options{}) {}
  explicit TetherRig(Options options);
  ~TetherRig();

  /// Makes the model (once the defaults are as the test wants them).
  TetherModel& make();
  /// Starts the session, waits for the camera and connects it.
  bool connectMock();
  /// Shutter, then waits for the frame's intake to end; its path.
  std::optional<std::filesystem::path> shootAndWait(int ms = testing_support::kWaitLimitMs);

  LibraryFixture library{0};
  std::filesystem::path folder = library.home.path() / "session";
  std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
  std::shared_ptr<TetherLog> log;
  std::shared_ptr<MockTetherBackend> mock;
  std::shared_ptr<PTPIPBackend> wireless;
  Options options;
  std::unique_ptr<TetherModel> model;
};

}  // namespace zelto::testing_support
