// app/archive/archive_texts.cpp: the archive's short texts.
#include "app/archive/archive_texts.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "archive/archive_layout.h"
#include "platform/core/byte_count.h"

namespace zelto {

// Words the archive's durations, rates, reports and sample destination as short texts. The report
// line is built in layers: reportLine appends speedSummary, which formats each direction's rate
// through speedText. Texts written for another desktop pass through localWording, which applies a
// fixed table of phrase pairs. The table is the only shared data and is never changed after it is
// built.
std::string durationText(double seconds) {
  // The limits are tested on the unrounded value, so 89.6 still gives "90 s", 5399 gives "90 min"
  // and 5400 gives "1.5 h".
  if (seconds < 90) return std::to_string(std::llround(seconds)) + " s";
  if (seconds < 5400) return std::to_string(std::llround(seconds / 60)) + " min";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
  std::string out = text;
  for (char& c : out) {
    // snprintf takes its decimal separator from the C locale, so the text is normalised to a
    // point.
    if (c == ',') c = '.';  // a locale's decimal comma
  }
  return out;
}

std::string speedText(double bytesPerSecond) {
  std::int64_t whole = 0;
  if (std::isfinite(bytesPerSecond) && bytesPerSecond > 0) {
    // Converting a double beyond the range of int64 is undefined behaviour. The limit lies just
    // under 2^63, about 9.22e18, and larger rates are pinned to the maximum. Infinity fails the
    // check above and reads as zero.
    whole = bytesPerSecond >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                     : static_cast<std::int64_t>(bytesPerSecond);
  }
  return formatByteCount(whole) + "/s";
}

std::string speedSummary(const ArchiveReport& report) {
  std::string parts;
  auto add = [&parts](std::string part) { parts += (parts.empty() ? "" : ", ") + part; };
  // The minimum time also keeps the division away from zero; a direction that moved no bytes is
  // left out.
  if (report.copySeconds > 0.2 && report.bytesCopied > 0) {
    add("upload " + speedText(static_cast<double>(report.bytesCopied) / report.copySeconds));
  }
  if (report.verifySeconds > 0.2 && report.bytesVerified > 0) {
    add("read-back " + speedText(static_cast<double>(report.bytesVerified) / report.verifySeconds));
  }
  return parts.empty() ? std::string() : ". Speed: " + parts;
}

std::string reportLine(std::string_view label, const ArchiveReport& report) {
  std::string line = std::string(label) + ": " + std::to_string(report.archived.size()) + " verified, ";
  line += report.bytesCopied != 0 ? formatByteCount(report.bytesCopied) + " copied" : "nothing new copied";
  line += report.verification == ArchiveVerification::sizeAndHash ? ", checked by SHA-256"
                                                                   : ", checked by size only";
  line += speedSummary(report);
  if (!report.issues.empty()) line += ", " + std::to_string(report.issues.size()) + " need attention";
  return line;
}

std::string issueLine(std::string_view first, std::string_view second) {
  return std::string(first) + ": " + std::string(second);
}

std::string layoutExample(std::string_view layoutTemplate, std::string_view root) {
  ArchiveEventInfo event{"japan", "2026-10-10", std::nullopt};
  const std::filesystem::path under = root.empty() ? std::filesystem::path("/mnt/nas/Photos") : std::filesystem::path(root);
  return ArchiveLayout::eventDestination(under, layoutTemplate,
                                         "/home/me/Pictures/2026-10-10 - japan - import", event, std::nullopt)
      .string();
}

// Matching is case-sensitive, which is why "this Mac" and "This Mac" need separate rows. Rows
// apply in order, each to the text left by the rows before it.
const std::vector<std::pair<std::string, std::string>>& localWordings() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"this Mac", "this computer"}, {"This Mac", "This Computer"}, {"Finder", "file manager"},
      {"Dock", "launcher"}};
  return table;
}

std::string localWording(std::string_view text) {
  std::string out(text);
  for (const auto& [from, to] : localWordings()) {
    // The search resumes behind the inserted text, so a replacement that contained its own phrase
    // could not loop forever.
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
      out.replace(at, from.size(), to);
    }
  }
  return out;
}

}  // namespace zelto
