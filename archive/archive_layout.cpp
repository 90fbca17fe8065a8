/*
 * Works out where an event folder and its export folder go in an archive, and reads an event's
 * name and date back from folder names. Names of the form "date - event - suffix" are split by one
 * parser, which the naming rules, the event lookup and the collection names share. The two
 * destination functions gather token values from the event, the folder names and a fallback date,
 * and a common renderer puts them into the layout template and cleans each path piece. The disk is
 * touched just to read an event's info file or to test that it exists; no folder is created here.
 */
#include "archive/archive_layout.h"

#include <utf8proc.h>

#include <system_error>
#include <vector>

#include "photo/event_info.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace {

/// The code points of valid UTF-8 `text` with their byte offsets; invalid
/// bytes count as one character each.
struct Character {
  std::size_t offset;
  std::size_t length;
  // -1 marks an invalid byte, so code that classifies characters must test for a negative value
  // first.
  utf8proc_int32_t codepoint;
};

std::vector<Character> characters(std::string_view text) {
  std::vector<Character> out;
  std::size_t i = 0;
  while (i < text.size()) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                              static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    // A decoding error still moves on by one byte, which keeps the loop going forward to the end
    // of the text.
    std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 1;
    out.push_back({i, len, n > 0 ? cp : -1});
    i += len;
  }
  return out;
}

// Counts decimal digits, letter-like numbers and other numerals of any script, not just 0 to 9.
bool isNumeric(utf8proc_int32_t cp) {
  if (cp < 0) return false;
  auto c = utf8proc_category(cp);
  return c == UTF8PROC_CATEGORY_ND || c == UTF8PROC_CATEGORY_NL || c == UTF8PROC_CATEGORY_NO;
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A path with a trailing slash has an empty file name, so the slash is taken off first: both
// "/a/b" and "/a/b/" give "b". The root gives an empty string.
std::string lastComponent(const std::filesystem::path& url) {
  std::filesystem::path p = url;
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

// For "/a/b/" this is "/a", whereas a plain parent_path() would take off just the slash and give
// "/a/b".
std::filesystem::path parentOf(const std::filesystem::path& url) {
  std::filesystem::path p = url;
  if (!p.has_filename()) p = p.parent_path();
  return p.parent_path();
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty search text would match at every position and the loop would not end.
  if (from.empty()) return text;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Continues behind the inserted text, so a replacement that contains the searched text is not
    // replaced again.
    pos += to.size();
  }
  return text;
}

// Strips dots, tabs and Unicode spaces from both ends and keeps those inside: ". a.b ." becomes
// "a.b". Text made of nothing else, such as "..", becomes empty.
std::string trimmedDotsAndSpaces(const std::string& text) {
  auto chars = characters(text);
  auto strip = [](utf8proc_int32_t cp) {
    return cp == '.' || cp == '\t' || (cp >= 0 && utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS);
  };
  std::size_t first = 0, last = chars.size();
  while (first < last && strip(chars[first].codepoint)) ++first;
  while (last > first && strip(chars[last - 1].codepoint)) --last;
  // Must return here, since with nothing left the indexes below would point outside the list.
  if (first == last) return "";
  std::size_t begin = chars[first].offset;
  std::size_t end = chars[last - 1].offset + chars[last - 1].length;
  return text.substr(begin, end - begin);
}

/// Byte offsets at which user-perceived characters (grapheme clusters) begin.
std::vector<std::size_t> graphemeStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  // Carried from pair to pair, because some breaks depend on more than two code points: a row of
  // flag symbols is divided after every second one.
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = -1;
  for (const Character& c : characters(text)) {
    // The start of the text and both sides of an invalid byte are breaks without asking the
    // library, which needs two valid code points.
    if (previous < 0 || c.codepoint < 0 || utf8proc_grapheme_break_stateful(previous, c.codepoint, &state)) {
      starts.push_back(c.offset);
    }
    previous = c.codepoint < 0 ? -1 : c.codepoint;
  }
  return starts;
}

std::string formatDay(TimePoint tp, TimeZone zone) { return formatDate(tp, "yyyy-MM-dd", zone); }

// Counts code points, not bytes, so a multi-byte character is not cut in half.
std::string firstCharacters(const std::string& text, std::size_t count) {
  auto chars = characters(text);
  if (chars.size() <= count) return text;
  return text.substr(0, chars[count].offset);
}

struct TokenValues {
  std::optional<std::string> dateText;
  std::string event;
  std::string eventFolderName;
  // Empty for an event's own destination; the token for it then stays in the template as literal
  // text.
  std::optional<std::string> exportFolderName;
  // The folder being placed: the event folder for an event destination, the export folder for an
  // export destination.
  std::string folderName;
};

std::filesystem::path render(const std::filesystem::path& root, const std::string& layoutTemplate,
                             const TokenValues& v) {
  // These values stand when no date is known, so undated events share one branch of the tree
  // instead of failing.
  std::string year = "Undated", month = "00", date = "undated";
  if (v.dateText) {
    const std::string& d = *v.dateText;
    year = firstCharacters(d, 4);
    auto chars = characters(d);
    // The month is the sixth and seventh character, so "2024-05-17" gives "05". A shorter date
    // text keeps "00".
    if (chars.size() >= 7) {
      month = d.substr(chars[5].offset, chars[6].offset + chars[6].length - chars[5].offset);
    }
    date = d;
  }
  std::vector<std::pair<std::string_view, std::string>> tokens = {
      {"{year}", year},   {"{month}", month},
      {"{date}", date},   {"{event}", v.event},
      {"{event folder name}", v.eventFolderName},
      {"{folder name}", v.folderName}};
  if (v.exportFolderName) tokens.emplace_back("{export folder name}", *v.exportFolderName);
  std::string text = layoutTemplate;
  // Slashes within a value become dashes before it is inserted, so an event named "A/B" stays one
  // folder "A-B". The template's own slashes are the ones that divide folders.
  for (auto& [token, value] : tokens) text = replaceAll(text, token, replaceAll(value, "/", "-"));
  std::filesystem::path out = root;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    std::string piece = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Empty pieces, from a leading or doubled slash, are skipped, so the result stays below the
    // root.
    if (!piece.empty()) {
      std::string clean = ArchiveLayout::sanitize(piece);
      // A piece of dots alone is empty after cleaning and is dropped, so ".." in a template does
      // not climb to the parent folder.
      if (!clean.empty()) out /= clean;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// The event's own date wins; an event without one still takes the fallback, as a day in local
// time. With neither, the renderer uses its undated names.
std::optional<std::string> dateText(const std::optional<ArchiveEventInfo>& event,
                                    std::optional<TimePoint> fallbackDate) {
  if (event && event->date) return event->date;
  if (fallbackDate) return formatDay(*fallbackDate, TimeZone::local);
  return std::nullopt;
}

}  // namespace

std::optional<ImportFolderParts> parseEventFolderName(std::string_view rawName, std::string_view suffix) {
  // Composed first, so that a name stored with separate accent marks matches as well. The suffix
  // is compared as given and has to be in composed form already.
  std::string name = nfc(rawName);
  std::string ending = " - " + std::string(suffix);
  if (!endsWith(name, ending)) return std::nullopt;
  std::string rest = name.substr(0, name.size() - ending.size());
  // The first separator ends the date, so the event may contain " - " itself. With the suffix
  // "Import", "2024-05-17 - Harbour - Day 2 - Import" gives the date "2024-05-17" and the event
  // "Harbour - Day 2".
  std::size_t sep = rest.find(" - ");
  if (sep == std::string::npos) return std::nullopt;
  std::string datePart = rest.substr(0, sep);
  std::string eventPart = rest.substr(sep + 3);
  auto chars = characters(datePart);
  std::size_t digits = 0;
  for (const Character& c : chars) digits += isNumeric(c.codepoint) ? 1 : 0;
  // The date is judged by counts: ten characters, eight of them numeric. "2024-05-17" passes,
  // while "2024-5-17" has nine characters and is refused.
  if (chars.size() != 10 || digits != 8 || eventPart.empty()) return std::nullopt;
  return ImportFolderParts{datePart, eventPart};
}

inline namespace archive_naming {

std::optional<ImportFolderParts> DefaultEventFolderNaming::parseImportFolderName(std::string_view name) const {
  return parseEventFolderName(name, importSuffix);
}

// Keeps date and event and swaps the ending. A name that does not parse as an import folder has no
// export name.
std::optional<std::string> DefaultEventFolderNaming::exportFolderName(std::string_view importFolderName) const {
  auto parts = parseImportFolderName(importFolderName);
  if (!parts) return std::nullopt;
  return parts->first + " - " + parts->second + " - " + exportSuffix;
}

}  // namespace archive_naming

std::optional<ArchiveEventInfo> ArchiveEventInfo::forFolder(const std::filesystem::path& folder,
                                                            const EventFolderNaming& naming) {
  std::string folderName = lastComponent(folder);
  auto parts = naming.parseImportFolderName(folderName);
  // The info file takes precedence over the folder name, but one with an empty name is treated as
  // if it were absent.
  if (auto info = EventInfo::read(folder); info && !info->name.empty()) {
    ArchiveEventInfo out;
    out.name = info->name;
    if (info->startDate) {
      // Formatted in UTC, so the day does not depend on the time zone of the machine that reads
      // the file.
      out.date = formatDay(*info->startDate, TimeZone::utc);
    } else if (parts) {
      // The file names the event but has no start date, so the date in the folder name fills the
      // gap.
      out.date = parts->first;
    }
    out.importFolderName = folderName;
    return out;
  }
  if (!parts) return std::nullopt;
  return ArchiveEventInfo{parts->second, parts->first, folderName};
}

// Absent values are left out instead of written as null, and reading a missing member gives an
// absent value again.
Json toJSON(const ArchiveEventInfo& e) {
  Json j = {{"name", e.name}};
  if (e.date) j["date"] = *e.date;
  if (e.importFolderName) j["importFolderName"] = *e.importFolderName;
  return j;
}

ArchiveEventInfo archiveEventInfoFromJSON(const Json& j) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "event", "The event must be an object");
  ArchiveEventInfo e;
  e.name = requireString(j, "name");
  // The member is looked up first so that a missing date stays absent; the default alone would
  // turn it into an empty string.
  if (readMember(j, "date")) e.date = readString(j, "date", "");
  if (readMember(j, "importFolderName")) e.importFolderName = readString(j, "importFolderName", "");
  return e;
}

inline namespace archive_naming {
namespace EventFolders {

std::optional<std::filesystem::path> eventFolder(const std::filesystem::path& url,
                                                 const EventFolderNaming& naming) {
  std::filesystem::path candidate = url;
  // Without this, the first step upwards would remove just the trailing slash and use up one of
  // the four looks on the same folder.
  if (!candidate.has_filename() && candidate.has_parent_path() && candidate != "/") {
    candidate = candidate.parent_path();
  }
  // Looks at the given folder and up to three above it: from "/p/E/a/b/c" the folder E is still
  // found, from one level deeper it is not.
  for (int examined = 0; examined < 4; ++examined) {
    if (naming.parseImportFolderName(lastComponent(candidate))) return candidate;
    std::error_code ec;
    // An error while looking, such as a denied folder, counts as no info file and does not throw.
    if (std::filesystem::exists(EventInfo::fileURL(candidate), ec)) return candidate;
    std::filesystem::path parent = candidate.parent_path();
    // Ends at the root or at the start of a relative path, without examining the root as a parent.
    if (parent == candidate || parent == "/" || parent.empty()) return std::nullopt;
    candidate = parent;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> exportFolder(const std::filesystem::path& eventFolder,
                                                  const EventFolderNaming& naming) {
  // A name recorded in the event's info file wins over the one derived from the folder name, so an
  // export folder with an unusual name is still found. Either way it lies beside the event folder.
  if (auto info = EventInfo::read(eventFolder); info && !info->exportFolderName.empty()) {
    return parentOf(eventFolder) / info->exportFolderName;
  }
  return exportFolderByName(eventFolder, naming);
}

std::optional<std::filesystem::path> exportFolderByName(const std::filesystem::path& eventFolder,
                                                        const EventFolderNaming& naming) {
  auto name = naming.exportFolderName(lastComponent(eventFolder));
  if (!name) return std::nullopt;
  return parentOf(eventFolder) / *name;
}

std::optional<std::filesystem::path> replacingSuffix(const std::filesystem::path& folder,
                                                     std::string_view newSuffix,
                                                     std::string_view oldSuffix) {
  std::string name = lastComponent(folder);
  if (!endsWith(name, " - " + std::string(oldSuffix))) return std::nullopt;
  // Cuts off the old suffix alone and keeps the " - " before it, so "X - Import" becomes "X -
  // Export".
  return parentOf(folder) / (name.substr(0, name.size() - oldSuffix.size()) + std::string(newSuffix));
}

}  // namespace EventFolders
}  // namespace archive_naming

namespace ArchiveLayout {

std::filesystem::path eventDestination(const std::filesystem::path& root, std::string_view layoutTemplate,
                                       const std::filesystem::path& eventFolder,
                                       const std::optional<ArchiveEventInfo>& event,
                                       std::optional<TimePoint> fallbackDate) {
  std::string chosen = layoutTemplate.empty() ? std::string(defaultTemplate) : std::string(layoutTemplate);
  std::string folderName = lastComponent(eventFolder);
  TokenValues v;
  v.dateText = dateText(event, fallbackDate);
  // Without event details the whole folder name stands in for the event.
  v.event = event ? event->name : folderName;
  v.eventFolderName = folderName;
  v.folderName = folderName;
  return render(root, chosen, v);
}

std::filesystem::path exportDestination(const std::filesystem::path& root, std::string_view layoutTemplate,
                                        std::string_view exportFolderName,
                                        const std::filesystem::path& eventDestination,
                                        std::string_view eventFolderName,
                                        const std::optional<ArchiveEventInfo>& event,
                                        std::optional<TimePoint> fallbackDate) {
  // A blank template puts the export beside the event's archived folder: for "root/2024/E" the
  // result lies in "root/2024".
  if (trimmedWhitespace(layoutTemplate).empty()) {
    return parentOf(eventDestination) / sanitize(exportFolderName);
  }
  TokenValues v;
  v.dateText = dateText(event, fallbackDate);
  v.event = event ? event->name : std::string(exportFolderName);
  v.eventFolderName = std::string(eventFolderName);
  v.exportFolderName = std::string(exportFolderName);
  v.folderName = std::string(exportFolderName);
  return render(root, std::string(layoutTemplate), v);
}

std::string sanitize(std::string_view text) {
  std::string composed = nfc(repairedUTF8(text));
  std::string replaced;
  replaced.reserve(composed.size());
  for (const Character& c : characters(composed)) {
    // Control characters, slashes, colons and backslashes each become one dash, so "a/b:c" turns
    // into "a-b-c". Done before the trimming, which therefore sees no line breaks.
    bool bad = (c.codepoint >= 0 && c.codepoint < 0x20) || c.codepoint == '/' || c.codepoint == ':' ||
               c.codepoint == '\\';
    if (bad) {
      replaced += '-';
    } else {
      replaced.append(composed, c.offset, c.length);
    }
  }
  std::string out = trimmedDotsAndSpaces(replaced);
  // The limit is 255 bytes, the longest file name common Linux file systems take, and not 255
  // characters.
  if (out.size() >= 256) {
    std::vector<std::size_t> starts = graphemeStarts(out);
    // Steps back from the end to the last visible character that starts below byte 256 and cuts
    // there, so no accent or emoji is split. 200 two-byte letters are 400 bytes; the cut falls at
    // 254 and keeps 127 of them. A single cluster longer than the limit leaves an empty name.
    std::size_t i = starts.size();
    std::size_t end = out.size();
    while (end >= 256 && i > 0) end = starts[--i];
    out.resize(end);
  }
  return out;
}

std::filesystem::path sibling(const std::filesystem::path& folder, std::string_view name) {
  return parentOf(folder) / sanitize(name);
}

CollectionFolderNames collectionFolderNames(std::string_view collectionName, std::string_view importSuffix,
                                            std::string_view exportSuffix) {
  std::string base = sanitize(collectionName);
  // A name of nothing but dots or spaces is empty after cleaning and would leave the folders with
  // a bare suffix.
  if (base.empty()) base = "Collection";
  CollectionFolderNames out;
  // The collection is already named like an import folder, so its name is used as it is and the
  // suffix is not added twice.
  if (auto parts = parseEventFolderName(base, importSuffix)) {
    out.importFolderName = base;
    out.exportFolderName = parts->first + " - " + parts->second + " - " + std::string(exportSuffix);
    out.event = {parts->second, parts->first, base};
    return out;
  }
  out.importFolderName = base + " - " + std::string(importSuffix);
  out.exportFolderName = base + " - " + std::string(exportSuffix);
  // Parsing again with the suffix added finds a date in the collection name: "2024-05-17 -
  // Harbour" gives the event "Harbour" with its date. Plain "Harbour" does not parse and becomes
  // an event without a date.
  if (auto parts = parseEventFolderName(out.importFolderName, importSuffix)) {
    out.event = {parts->second, parts->first, out.importFolderName};
  } else {
    out.event = {base, std::nullopt, out.importFolderName};
  }
  return out;
}

}  // namespace ArchiveLayout

}  // namespace zelto
