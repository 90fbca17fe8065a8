/*
 * Works out which folder belongs to a shoot event and where its exports go.
 * `parseImportFolderName` is the one test of a name: `exportFolderName` builds on its parts, and
 * `eventFolder` applies it to a path and then its ancestors, asking the disk for the event file
 * when the name fails. `exportFolder` goes the other way round, event file first and name second.
 * Nothing is cached, so each call sees the disk as it is then.
 */
#include "photo/event_folders.h"

#include <utf8proc.h>

#include <system_error>
#include <vector>

#include "photo/event_info.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace {

constexpr std::string_view kSeparator = " - ";

bool isNumber(utf8proc_int32_t cp) {
  const auto c = utf8proc_category(cp);
  return c == UTF8PROC_CATEGORY_ND || c == UTF8PROC_CATEGORY_NL || c == UTF8PROC_CATEGORY_NO;
}

// The user-perceived characters of `text`, each as its first code point:
// enough to count them and to ask whether each is a number.
std::vector<utf8proc_int32_t> characterHeads(std::string_view text) {
  std::vector<utf8proc_int32_t> heads;
  auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_int32_t previous = -1, state = 0;
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {  // not UTF-8: each byte counts as a character
      cp = *p;
      heads.push_back(cp);
      previous = -1;
      p += 1;
      left -= 1;
      continue;
    }
    // A code point that continues the previous character adds no head, so "e" plus a combining
    // accent counts once. `previous` is -1 at the start and after a bad byte, which forces a new
    // character there.
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state)) heads.push_back(cp);
    previous = cp;
    p += n;
    left -= n;
  }
  return heads;
}

bool isDatePart(std::string_view text) {
  const auto heads = characterHeads(text);
  if (heads.size() != 10) return false;
  int numbers = 0;
  for (utf8proc_int32_t cp : heads) numbers += isNumber(cp) ? 1 : 0;
  return numbers == 8;
}

// Existence is enough here: a file that does not decode still marks the folder. With `ec`, a
// failed lookup gives false instead of throwing.
bool holdsEventFile(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::exists(EventInfo::fileURL(folder), ec);
}

// "/P/Shoot/" has an empty `filename()` and "/P/Shoot" as its parent, so a trailing slash would
// hide the name and use up a candidate. A lone "/" is kept.
std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& p) {
  std::string text = p.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> DefaultEventFolderNaming::parseImportFolderName(
    std::string_view name) const {
  // Both returned parts come from this normalised copy, so they can differ in bytes from the name
  // on disk.
  const std::string text = nfc(name);
  const std::string ending = std::string(kSeparator) + importSuffix_;
  if (text.size() < ending.size() || !text.ends_with(ending)) return std::nullopt;
  const std::string_view rest = std::string_view(text).substr(0, text.size() - ending.size());
  // For "2024-05-01 - Trip - Day 2 - import" the rest is "2024-05-01 - Trip - Day 2"; the first
  // separator is at 10, so the event is everything from 13, "Trip - Day 2".
  const auto cut = rest.find(kSeparator);
  if (cut == std::string_view::npos) return std::nullopt;
  std::string date(rest.substr(0, cut));
  std::string event(rest.substr(cut + kSeparator.size()));
  if (event.empty() || !isDatePart(date)) return std::nullopt;
  return std::pair{std::move(date), std::move(event)};
}

std::optional<std::string> DefaultEventFolderNaming::exportFolderName(std::string_view name) const {
  auto parts = parseImportFolderName(name);
  if (!parts) return std::nullopt;
  return parts->first + std::string(kSeparator) + parts->second + std::string(kSeparator) + exportSuffix_;
}

namespace EventFolders {

std::optional<std::filesystem::path> eventFolder(const std::filesystem::path& path,
                                                 const EventFolderNaming& naming) {
  std::filesystem::path candidate = withoutTrailingSeparator(path);
  for (int examined = 0; examined < 4; ++examined) {
    if (candidate.empty() || candidate == "/") return std::nullopt;
    if (naming.parseImportFolderName(candidate.filename().string()) || holdsEventFile(candidate)) {
      return candidate;
    }
    const std::filesystem::path parent = candidate.parent_path();
    // Ends the walk at a path that is its own parent; a relative path instead runs down to an
    // empty candidate, caught at the top of the loop.
    if (parent == candidate) return std::nullopt;
    candidate = parent;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> exportFolder(const std::filesystem::path& eventFolder,
                                                  const EventFolderNaming& naming) {
  const std::filesystem::path folder = withoutTrailingSeparator(eventFolder);
  if (auto info = EventInfo::read(folder); info && !info->exportFolderName.empty()) {
    return folder.parent_path() / info->exportFolderName;
  }
  if (auto name = naming.exportFolderName(folder.filename().string())) return folder.parent_path() / *name;
  return std::nullopt;
}

}  // namespace EventFolders

}  // namespace zelto
