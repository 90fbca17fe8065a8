// tether/core/tether_settings.h: the values between the tether session and
// the application: settings, events, frames, states and the compiled
// file-name template.
//
// The template is the export engine's file-name language plus two tokens:
// {session} (the session name, written literally) and {counter} or
// {counter:N} (the frame counter, four digits by default).
//
// Example:
//   TetherTemplate t("{session}_{counter:4}", "Studio");
//   t.fileName(7, file /* DSC_0001.NEF */, "Z 8", now, TemplateTimeZone::utc());
//   // "Studio_0007.NEF"
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "export/naming/filename_template.h"
#include "platform/core/json.h"
#include "tether/core/tether_types.h"

namespace zelto {

struct TetherSettings {
  enum class PairPolicy { both, rawOnly, jpegOnly };

  std::string sessionName;
  std::filesystem::path folder;
  std::string filenameTemplate;
  std::int64_t startCounter = 0;
  PairPolicy pairPolicy = PairPolicy::both;
  double captureDelay = 0;
  double pairWindow = 0;

  /// "Zelto Tether/<session>" in the user's Pictures folder. A name that is
  /// empty, ".", "..", or holds "/" or NUL becomes "Session", so the folder
  /// never leaves "Zelto Tether". Creates nothing.
  static std::filesystem::path defaultFolder(std::string_view session);

  bool operator==(const TetherSettings&) const = default;
};

std::string_view rawValue(TetherSettings::PairPolicy p);
std::optional<TetherSettings::PairPolicy> pairPolicyFromRaw(std::string_view text);
const std::vector<TetherSettings::PairPolicy>& allPairPolicies();

/// Keys in order: sessionName, folder, filenameTemplate, startCounter,
/// pairPolicy, captureDelay, pairWindow.
Json settingsToJSON(const TetherSettings& s);
/// Every key required with its type; throws JsonError (or TetherError
/// invalidTemplate is not checked here) and fills nothing in on failure.
TetherSettings settingsFromJSON(const Json& j);

struct TetherFrame {
  std::filesystem::path url;
  std::string originalName;
  std::int64_t counter = 0;
  std::string cameraName;
  IncomingFile::Kind kind = IncomingFile::Kind::other;
  bool isPairCompanion = false;
  std::chrono::system_clock::time_point receivedAt{};
  bool operator==(const TetherFrame&) const = default;
};

struct CameraStatus {
  struct Connecting { std::string name; bool operator==(const Connecting&) const = default; };
  struct Connected { TetherCamera camera; bool operator==(const Connected&) const = default; };
  struct Disconnected {
    std::optional<std::string> message;
    bool operator==(const Disconnected&) const = default;
  };
  struct Reconnecting { std::string name; bool operator==(const Reconnecting&) const = default; };
  struct Idle { bool operator==(const Idle&) const = default; };
  std::variant<Connecting, Connected, Disconnected, Reconnecting, Idle> value;
  bool operator==(const CameraStatus&) const = default;
};

struct IntervalState {
  enum class Case { running, finished, stopped, failed };
  Case kase = Case::running;
  std::int64_t shot = 0;   // running: 1-based shot in progress
  std::int64_t of = 0;     // running: shots in the series
  std::int64_t shots = 0;  // finished, stopped, failed: shots taken
  std::string message;     // failed

  static IntervalState running(std::int64_t shot, std::int64_t of) {
    return {Case::running, shot, of, 0, {}};
  }
  static IntervalState finished(std::int64_t shots) { return {Case::finished, 0, 0, shots, {}}; }
  static IntervalState stopped(std::int64_t shots) { return {Case::stopped, 0, 0, shots, {}}; }
  static IntervalState failed(std::int64_t shots, std::string message) {
    return {Case::failed, 0, 0, shots, std::move(message)};
  }
  bool operator==(const IntervalState&) const = default;
};

struct IntervalPlan {
  std::int64_t count = 0;
  double interval = 0;
  bool operator==(const IntervalPlan&) const = default;
};

struct TetherEvent {
  struct CamerasChanged { std::vector<TetherCamera> cameras; };
  struct Status { CameraStatus status; };
  struct FrameReceived { TetherFrame frame; };
  struct Progress { std::string name; double fraction = 0; };
  struct Skipped { std::string name; std::string reason; };
  struct Countdown { double remaining = 0; };
  struct Interval { IntervalState state; };
  struct Properties { std::vector<PropertyState> properties; };
  struct Failure { TetherError error; };
  struct LiveView { LiveViewState state; };
  std::variant<CamerasChanged, Status, FrameReceived, Progress, Skipped, Countdown, Interval,
               Properties, Failure, LiveView>
      value;
};

class TetherTemplate {
 public:
  static constexpr std::string_view defaultSource = "{session}_{counter:4}";

  /// Compiles `source` for the session `session`. Throws TetherError
  /// invalidTemplate with the parse error's text.
  TetherTemplate(std::string_view source, std::string_view session);

  const std::string& source() const { return source_; }
  const FilenameTemplate& compiled() const { return compiled_; }
  bool usesCounter() const { return usesCounter_; }

  /// The name of `original` with counter `counter`; keeps the camera's
  /// case of the extension.
  std::string fileName(std::int64_t counter, const IncomingFile& original,
                       std::string_view camera, std::chrono::system_clock::time_point fallbackDate,
                       const TemplateTimeZone& timeZone) const;

  /// English text of a parse error ("a { has no closing }").
  static std::string errorText(const TemplateError& error);

  bool operator==(const TetherTemplate&) const = default;

 private:
  struct Parts;
  explicit TetherTemplate(Parts parts);
  static Parts compile(std::string_view source, std::string_view session);

  std::string source_;
  FilenameTemplate compiled_;
  bool usesCounter_ = false;
};

}  // namespace zelto
