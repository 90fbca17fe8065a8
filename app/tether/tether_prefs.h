// app/tether/tether_prefs.h: the tether window's stored preferences and
// saved Wi-Fi cameras, as JSON values in the user defaults.
//
// "tether.prefs.v1" is one object; a required key missing or of the wrong
// type, an unknown pair policy or a preset id that is not a UUID makes the
// whole record unreadable. Unknown keys are ignored. A record with a
// capture delay, interval or overlay opacity that is not a finite number
// is never written. "tether.wireless.cameras.v1" is an array of cameras;
// it is read entry by entry and only bad entries are dropped.
//
// Example:
//   TetherPrefs p = TetherPrefs::fallback("2024-05-17");   // "Session 2024-05-17"
//   std::optional<Json> j = encodePrefs(p);
//   decodePrefs(*j) == p;
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/json.h"
#include "tether/core/tether_settings.h"
#include "tether/wifi/ptpip_backend.h"

namespace zelto {

struct TetherPrefs {
  std::string sessionName;
  std::optional<std::filesystem::path> customFolder;
  std::string filenameTemplate{TetherTemplate::defaultSource};
  TetherSettings::PairPolicy pairPolicy = TetherSettings::PairPolicy::both;
  double captureDelay = 0;
  std::int64_t intervalCount = 10;
  double intervalSeconds = 5;
  bool applyPreset = false;
  std::optional<std::string> presetID;  // upper-case hyphenated UUID
  std::optional<std::filesystem::path> hotFolder;
  std::optional<std::string> cameraID;
  bool liveGrid = true;
  bool liveCross = false;
  double liveGhost = 0;
  bool liveDebug = false;

  /// The values without a stored record; `today` as "yyyy-MM-dd".
  static TetherPrefs fallback(const std::string& today);
  bool operator==(const TetherPrefs&) const = default;
};

inline constexpr const char* kTetherPrefsKey = "tether.prefs.v1";
inline constexpr const char* kWirelessCamerasKey = "tether.wireless.cameras.v1";

/// nullopt when a number is not finite (the record would not read back).
std::optional<Json> encodePrefs(const TetherPrefs& prefs);
/// nullopt when the record is unreadable.
std::optional<TetherPrefs> decodePrefs(const Json& j);
/// Whether `text` is a UUID in its 36-character hyphenated form.
bool isUUIDText(const std::string& text);

struct SavedCamerasRead {
  std::vector<PTPIPSavedCamera> cameras;
  bool damaged = false;  // the value or one of its entries did not decode
};
SavedCamerasRead decodeSavedCameras(const Json& j);
Json encodeSavedCameras(const std::vector<PTPIPSavedCamera>& cameras);

}  // namespace zelto
