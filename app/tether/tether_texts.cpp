/*
 * Turns tether state into the words, colours and icon names shown to the user, and parses or
 * cleans text the user typed. The functions keep no state between calls and, apart from
 * nextFreeCounter, which lists a folder, work purely on their arguments. Session names pass
 * through effectiveSessionName before nextFreeCounter looks for matching files, so file names must
 * be built from the same cleaned name for the numbering to hold.
 */
#include "app/tether/tether_texts.h"

#include "platform/core/unicode.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "app/tether/live_frame_sink.h"

namespace zelto {

namespace {

// Merges several lambdas into one overload set for std::visit. No catch-all is passed below, so a
// status alternative without a matching lambda fails to compile.
template <class... F>
struct Visit : F... {
  using F::operator()...;
};

/// Spaces and tabs (not line ends) trimmed from both ends.
std::string trimmedBlanks(std::string_view text) {
  // Line ends stay in the text, so enteredPort rejects a port pasted with a newline.
  return trimmedWhere(text, [](std::int32_t c) { return c == ' ' || c == '\t'; });
}

// Output longer than 63 characters is cut by snprintf and does not overrun the buffer.
std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

}  // namespace

std::string statusText(const CameraStatus& status) {
  return std::visit(Visit{[](const CameraStatus::Connecting& c) { return "Connecting to " + c.name + "…"; },
                          [](const CameraStatus::Connected& c) { return "Connected to " + c.camera.name; },
                          [](const CameraStatus::Disconnected& d) {
                            // Without a message the wording equals that of Idle, though
                            // statusColour still tells the two apart with orange and gray.
                            return std::string(d.message ? "Disconnected" : "Not connected");
                          },
                          [](const CameraStatus::Reconnecting& c) { return "Reconnecting to " + c.name + "…"; },
                          [](const CameraStatus::Idle&) { return std::string("Not connected"); }},
                    status.value);
}

std::string statusColour(const CameraStatus& status) {
  return std::visit(Visit{[](const CameraStatus::Connecting&) { return "yellow"; },
                          [](const CameraStatus::Connected&) { return "green"; },
                          [](const CameraStatus::Disconnected&) { return "orange"; },
                          [](const CameraStatus::Reconnecting&) { return "yellow"; },
                          [](const CameraStatus::Idle&) { return "gray"; }},
                    status.value);
}

// The pointer refers into status itself: it is valid only while that object lives and stays
// Connected. Other states give null.
const TetherCamera* connectedCamera(const CameraStatus& status) {
  const auto* c = std::get_if<CameraStatus::Connected>(&status.value);
  return c ? &c->camera : nullptr;
}

bool connectedWith(const CameraStatus& status, std::int64_t bits) {
  const TetherCamera* camera = connectedCamera(status);
  return camera && camera->capabilities.contains(bits);
}

// The leading space lets the result be appended directly to a camera name; other pairing states
// add nothing.
std::string pairingSuffix(PTPIPPairingStatus status) {
  switch (status) {
    case PTPIPPairingStatus::pairedWithAnotherComputer: return " (Paired with another computer)";
    case PTPIPPairingStatus::needsPairing: return " (Needs pairing)";
    default: return "";
  }
}

std::string connectionIcon(TetherConnection connection) {
  switch (connection) {
    case TetherConnection::usb: return "drive-removable-media";
    case TetherConnection::network: return "network-wireless";
    case TetherConnection::bluetooth: return "bluetooth";
    case TetherConnection::hotFolder: return "folder";
    case TetherConnection::other: break;
  }
  return "camera-photo";
}

// Rounds up so the figure reaches 0 only when the time is up: 2.1 shows 3 and 0.2 shows 1.
// Negative values count as 0. An infinite value must be filtered out beforehand, as shutterLabel
// does, because the cast to an integer would be undefined.
std::int64_t countdownFigure(double remaining) {
  return static_cast<std::int64_t>(std::ceil(std::max(0.0, remaining)));
}

std::string shutterLabel(std::optional<double> countdown) {
  if (!countdown || !std::isfinite(*countdown)) return "Shoot";
  return "Shooting in " + std::to_string(countdownFigure(*countdown)) + "…";
}

// A running interval reads shot and of, the ended ones read shots. No interval gives an empty
// string.
std::string intervalText(const std::optional<IntervalState>& interval) {
  if (!interval) return "";
  const IntervalState& s = *interval;
  switch (s.kase) {
    case IntervalState::Case::running: return "Frame " + std::to_string(s.shot) + " of " + std::to_string(s.of);
    case IntervalState::Case::finished: return "Done: " + std::to_string(s.shots) + " frames";
    case IntervalState::Case::stopped: return "Stopped after " + std::to_string(s.shots);
    case IntervalState::Case::failed: return "Failed after " + std::to_string(s.shots);
  }
  return "";
}

std::string delayText(double seconds) {
  if (seconds == 0) return "No delay";
  return std::to_string(static_cast<std::int64_t>(seconds)) + " s";
}

std::string queueCheckText(int count) {
  if (count <= 0) return "Nothing was waiting in the camera's upload queue.";
  return std::to_string(count) + " photo" + (count == 1 ? "" : "s") + " received from the camera's upload queue.";
}

std::string testReachedText(const std::string& manufacturer, const std::string& model, int roundTripMS) {
  std::string label = manufacturer;
  // The space is added only after a manufacturer, so a model on its own has no leading blank.
  if (!model.empty()) label += (label.empty() ? "" : " ") + model;
  if (label.empty()) label = "the camera";
  return "Reached " + label + " in " + std::to_string(roundTripMS) + " ms.";
}

std::string statsText(const LiveStats& s) {
  return fixed(s.fps, 0) + " fps  ·  latency " + fixed(s.latencyMs, 0) + " ms  ·  transfer " +
         fixed(s.transferMs, 0) + " ms  ·  decode " + fixed(s.decodeMs, 1) + " ms\n" + std::to_string(s.width) +
         "×" + std::to_string(s.height) + "  ·  " + fixed(s.jpegKB, 0) + " KB  ·  header " +
         std::to_string(s.headerLength) + " B  ·  " + std::to_string(s.frames) + " frames";
}

std::string receivedText(const std::filesystem::path& file, std::int64_t count) {
  return file.filename().string() + "  ·  " + std::to_string(count) + " received";
}

// Upper bounds are exclusive: 30 ms is already "Good" and 250 ms is "Poor".
std::string linkQualityWord(double roundTripMS) {
  if (roundTripMS < 30) return "Excellent";
  if (roundTripMS < 100) return "Good";
  if (roundTripMS < 250) return "Fair";
  return "Poor";
}

// Accepts blanks around the number and one leading plus, so " +8080 " gives 8080. Signs elsewhere,
// inner spaces and empty input give nullopt.
std::optional<std::uint16_t> enteredPort(std::string_view text) {
  std::string t = trimmedBlanks(text);
  std::string_view digits = t;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // The length limit counts leading zeros too, so "000080" is refused, and it keeps v far from
  // overflow.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  std::int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  // Five digits can still exceed 16 bits: 65536 is refused here before the narrowing cast.
  if (v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

std::string trimmed(std::string_view text) { return trimmedWhitespace(text); }

// Slashes become hyphens because the name is used in file names, where a slash would split the
// path: " A/B " gives "A-B". Blank input falls back to "Session".
std::string effectiveSessionName(std::string_view sessionName) {
  std::string name = trimmed(sessionName);
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  return name.empty() ? "Session" : name;
}

// Returns one more than the highest number found directly after the prefix, not the first gap:
// with Session_0002.CR2 and Session_0012.CR2 the result is 13. Files without a digit there are
// ignored.
std::int64_t nextFreeCounter(const std::filesystem::path& folder, std::string_view session) {
  const std::string prefix = effectiveSessionName(session) + "_";
  std::int64_t best = 0;
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing. The loop then ends
  // and the best number so far counts, which gives 1 if nothing was read.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    std::size_t i = prefix.size();
    std::int64_t v = 0;
    bool any = false;
    // The bound stops long digit runs before v can overflow: below 2^50, one more digit still fits
    // in 64 bits.
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && v < (std::int64_t{1} << 50)) {
      v = v * 10 + (name[i++] - '0');
      any = true;
    }
    if (any) best = std::max(best, v);
  }
  return best + 1;
}

// Shortens each run of 32 or more hex digits to its first four and an ellipsis; a 40-digit run
// starting with 12ab becomes "12ab…". Shorter runs and other characters are copied unchanged.
std::string maskedSecrets(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j - i >= 32) {
      out.append(text.substr(i, 4));
      out += "…";
    } else {
      // At a non-hex character the run is empty, so one character is copied and j moves on by one;
      // without that step the loop would never advance.
      out.append(text.substr(i, std::max<std::size_t>(j - i, 1)));
      if (j == i) j = i + 1;
    }
    i = j;
  }
  return out;
}

}  // namespace zelto
