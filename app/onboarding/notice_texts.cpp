/*
 * Builds the user-visible strings of import, merge and device notices, plus two telemetry
 * summaries: a coarse library-size band and the display facts. Everything works on its arguments
 * alone, with no state kept between calls. The notices about lists of files return an empty string
 * when there is nothing to report, so a caller can test for that instead of checking counts first.
 * Wherever names come with a count, the count is the total and may exceed the number of names.
 */
#include "app/onboarding/notice_texts.h"

#include <algorithm>
#include <cmath>

namespace zelto {

namespace {

// Adds a plain "s" for every number but 1, so 0 gives "0 photos"; a noun with an irregular plural
// cannot go through here.
std::string counted(std::int64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

}  // namespace

std::string importResultText(std::int64_t imported, std::int64_t duplicates, std::int64_t failed) {
  std::string text = "Imported " + counted(imported, "photo");
  if (duplicates >= 1) text += ", " + std::to_string(duplicates) + " already in the library";
  if (failed >= 1) text += ", " + std::to_string(failed) + " failed";
  return text;
}

namespace {

// `text` followed by the first three of `names` of `count` files, "and N more".
std::string namedFiles(std::string text, const std::vector<std::string>& names, std::int64_t count) {
  // Bounded by the list as well as by 3, so a short list is never indexed past its end.
  const std::size_t shown = std::min<std::size_t>(names.size(), 3);
  for (std::size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + names[i];
  // The remainder comes from the total, not the list: four names with a count of 25 show three and
  // "and 22 more".
  if (count > static_cast<std::int64_t>(shown)) text += " and " + std::to_string(count - static_cast<std::int64_t>(shown)) + " more";
  return text;
}

}  // namespace

std::string unreadPhotosText(const std::vector<std::string>& names, std::int64_t count) {
  if (count < 1 || names.empty()) return {};
  return namedFiles("Could not read ", names, count);
}

std::string unansweredPhotosText(const std::vector<std::string>& names, std::int64_t count) {
  if (count < 1 || names.empty()) return {};
  // The verb follows the total, not the number of names shown.
  return namedFiles("", names, count) + (count == 1 ? " does not answer" : " do not answer");
}

std::string stoppedImportText(std::int64_t left) {
  if (left < 1) return {};
  return "Stopped before " + std::to_string(left) + (left == 1 ? " more was read" : " more were read");
}

std::string leftSidecarsText(const std::vector<std::string>& names, std::int64_t count) {
  if (count < 1 || names.empty()) return {};
  // One name and how many more: each name carries its reason, and a notice
  // has room for one such pair.
  std::string text = "Left the sidecar " + names.front();
  // The total includes the file already named, so a count of 2 leaves "1 other" and the singular
  // is chosen at 2.
  if (count > 1) text += " and " + std::to_string(count - 1) + (count == 2 ? " other" : " others");
  return text + " alone";
}

std::string mergeResultText(std::string_view kind, std::string_view name, const std::vector<std::string>& warnings) {
  // Any kind other than "panorama" reads as HDR.
  std::string text = std::string(kind == "panorama" ? "Panorama" : "HDR") + " saved as " + std::string(name);
  if (warnings.empty()) return text;
  // The warnings in words, not only how many there are.
  text += " (" + counted(static_cast<std::int64_t>(warnings.size()), "warning") + "): ";
  for (std::size_t i = 0; i < warnings.size(); ++i) text += (i ? "; " : "") + warnings[i];
  return text;
}

std::string bracketNoticeText(std::size_t count) {
  return "Found " + counted(static_cast<std::int64_t>(count), "exposure bracket");
}

std::string missingOriginalsText(std::int64_t count) { return counted(count, "original") + " not found"; }

std::string cardNoticeText(std::string_view volumeName) { return std::string(volumeName) + " connected"; }

std::string tetherPhotoText(std::string_view fileName) { return "New photo " + std::string(fileName); }

// The tests run upwards, so each band's lower bound is the limit before it: 10'000 fails "<
// 10'000" and lands in "10k-50k". The views point at literals and stay valid.
std::string_view libraryBand(std::int64_t count) {
  if (count <= 0) return "0";
  if (count < 1'000) return "<1k";
  if (count < 10'000) return "1k-10k";
  if (count < 50'000) return "10k-50k";
  if (count < 200'000) return "50k-200k";
  return "200k+";
}

DisplayFacts displayFacts(const std::vector<ScreenFacts>& screens) {
  DisplayFacts f;
  f.count = static_cast<std::int64_t>(screens.size());
  if (!screens.empty()) {
    double best = 0;
    for (const ScreenFacts& s : screens) best = std::max(best, s.refreshRate);
    // Rounded to whole hertz, so 59.94 reports 60; with no screen this is skipped and the default
    // of 60 stands.
    f.hz = static_cast<std::int64_t>(std::lround(best));
  }
  f.edr = std::any_of(screens.begin(), screens.end(), [](const ScreenFacts& s) { return s.edrHeadroom > 1.0; });
  return f;
}

std::string abbreviatingHome(std::string path, const std::string& home) {
  // An empty search string matches at every position, so without this return the loop would put
  // "~" throughout the path.
  if (home.empty()) return path;
  // The search resumes just after the inserted "~", so replaced text is not scanned again.
  for (std::size_t at = path.find(home); at != std::string::npos; at = path.find(home, at + 1)) {
    path.replace(at, home.size(), "~");
  }
  return path;
}

}  // namespace zelto
