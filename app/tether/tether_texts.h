// app/tether/tether_texts.h: every text and value the tether window builds
// from the model's state, without Qt, so each is a table test.
//
// Example:
//   statusText(CameraStatus{CameraStatus::Connected{camera}});  // "Connected to Z 8"
//   shutterLabel(4.2);                                          // "Shooting in 5…"
//   enteredPort("65536");                                       // nullopt
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tether/core/tether_settings.h"
#include "tether/wifi/ptpip_pairing_failure.h"

namespace zelto {

struct LiveStats;

/// The connection bar's text.
std::string statusText(const CameraStatus& status);
/// The status dot's colour name: "yellow", "green", "orange" or "gray".
std::string statusColour(const CameraStatus& status);
/// The connected camera, if any.
const TetherCamera* connectedCamera(const CameraStatus& status);
/// Connected to a camera whose capabilities hold `bits`.
bool connectedWith(const CameraStatus& status, std::int64_t bits);

/// " (Needs pairing)", " (Paired with another computer)" or "".
std::string pairingSuffix(PTPIPPairingStatus status);
/// The theme icon that stands for a connection.
std::string connectionIcon(TetherConnection connection);

/// "Shoot", or "Shooting in N…" with the countdown rounded up.
std::string shutterLabel(std::optional<double> countdown);
/// The whole seconds a countdown shows (rounded up).
std::int64_t countdownFigure(double remaining);
/// "Frame n of m", "Done: n frames", "Stopped after n", "Failed after n" or "".
std::string intervalText(const std::optional<IntervalState>& interval);
/// "No delay" or "N s".
std::string delayText(double seconds);

/// The upload-queue check's sentence for `count` photos.
std::string queueCheckText(int count);
/// "Reached <manufacturer model> in N ms." ("the camera" without names).
std::string testReachedText(const std::string& manufacturer, const std::string& model, int roundTripMS);
/// The statistics overlay: fps, latency, transfer, decode, size and header.
std::string statsText(const LiveStats& stats);
/// The status bar's "<file>  ·  N received".
std::string receivedText(const std::filesystem::path& file, std::int64_t count);

/// "Excellent" below 30 ms, "Good" below 100, "Fair" below 250, else "Poor".
std::string linkQualityWord(double roundTripMS);
/// A port typed by the user: blanks around it and one leading "+" allowed,
/// then decimal digits up to 65535; else nullopt.
std::optional<std::uint16_t> enteredPort(std::string_view text);
/// White space and line ends trimmed from both ends.
std::string trimmed(std::string_view text);

/// The session name as folder and token: trimmed, "/" made "-", "Session" when empty.
std::string effectiveSessionName(std::string_view sessionName);
/// One more than the largest number after "<session>_" in `folder`'s names (1 when none).
std::int64_t nextFreeCounter(const std::filesystem::path& folder, std::string_view session);

/// `text` with every run of 32 or more hexadecimal digits cut to its first
/// four and "…", so pairing identifiers never leave the machine.
std::string maskedSecrets(std::string_view text);

}  // namespace zelto
