/*
 * Converts event records to and from JSON and keeps them as one file per event folder. Decoding
 * goes through `eventInfoFromJSON`, whose helpers throw on a malformed value; `read` turns that
 * into nullopt, while `write` uses the same decoder to judge the file it is about to replace.
 * `listEvents` calls `read` on each child of a folder, so children without a usable record drop
 * out. `merged` works in memory alone, and its result reaches the disk when the caller calls
 * `write`.
 */
#include "photo/event_info.h"

#include <algorithm>
#include <system_error>

#include "photo/catalog_registry.h"
#include "platform/core/unicode.h"
#include "platform/core/uuid.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void bad(std::string_view key, std::string_view what) {
  throw JsonError(JsonError::Case::wrongType, std::string(key),
                  "The event file key \"" + std::string(key) + "\" " + std::string(what));
}

std::optional<TimePoint> optionalDate(const Json& j, std::string_view key) {
  auto v = readMember(j, key);
  if (!v) return std::nullopt;
  // A value that is not a string takes the same path as text that does not parse, so both end in
  // `bad`.
  auto tp = v->is_string() ? parseISO8601(v->get<std::string>()) : std::nullopt;
  if (!tp) bad(key, "is not an ISO 8601 date");
  return tp;
}

std::optional<std::string> optionalUUID(const Json& j, std::string_view key) {
  auto v = readMember(j, key);
  if (!v) return std::nullopt;
  if (!v->is_string() || !isUUIDString(v->get<std::string>())) bad(key, "is not a UUID");
  std::string s = v->get<std::string>();
  // Ids are held in upper case, so the same UUID stored in either case compares equal. Digits and
  // hyphens pass through unchanged.
  for (char& c : s) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::optional<std::string> optionalText(const Json& j, std::string_view key) {
  auto v = readMember(j, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) bad(key, "is not text");
  return v->get<std::string>();
}

// A throw here passes through `eventInfoFromJSON`, so one incomplete card rejects the whole
// record. Empty text is accepted for the name and camera; only an absent value fails.
EventInfo::SourceCard cardFromJSON(const Json& j) {
  if (!j.is_object()) bad("sources", "holds a card that is not an object");
  EventInfo::SourceCard card;
  auto name = optionalText(j, "name");
  auto camera = optionalText(j, "camera");
  auto importedAt = optionalDate(j, "importedAt");
  if (!name || !camera || !importedAt) {
    throw JsonError(JsonError::Case::missingKey, "sources",
                    "A source card of the event file lacks its name, camera or import time");
  }
  card.name = *name;
  card.camera = *camera;
  card.importedAt = *importedAt;
  // Read as plain text, not through `optionalUUID`, so a short volume id such as "ABCD-1234" is
  // accepted and keeps its letter case.
  card.volumeUUID = optionalText(j, "volumeUUID");
  return card;
}

}  // namespace

// `updatedAt` copies `createdAt` instead of asking the clock again, so the two are equal in a new
// record. This relies on `createdAt` being declared before `updatedAt`, as members are initialised
// in declaration order.
EventInfo::EventInfo(std::string eventName)
    : id(newUUIDString()),
      name(std::move(eventName)),
      createdAt(std::chrono::system_clock::now()),
      updatedAt(createdAt) {}

void to_json(Json& j, const EventInfo::SourceCard& card) {
  j = Json{{"camera", card.camera},
           {"importedAt", StoredJSONEncoder::date(card.importedAt)},
           {"name", card.name}};
  // An absent optional is left out of the object, not written as null.
  if (card.volumeUUID) j["volumeUUID"] = *card.volumeUUID;
}

void to_json(Json& j, const EventInfo& e) {
  j = Json{{"createdAt", StoredJSONEncoder::date(e.createdAt)},
           {"exportFolderName", e.exportFolderName},
           {"id", e.id},
           {"importFolderName", e.importFolderName},
           {"name", e.name},
           {"photoCount", e.photoCount},
           {"sources", e.sources},
           {"totalBytes", e.totalBytes},
           {"updatedAt", StoredJSONEncoder::date(e.updatedAt)},
           {"version", e.version}};
  if (e.catalogID) j["catalogID"] = *e.catalogID;
  if (e.catalogName) j["catalogName"] = *e.catalogName;
  if (e.catalogPath) j["catalogPath"] = *e.catalogPath;
  if (e.startDate) j["startDate"] = StoredJSONEncoder::date(*e.startDate);
  if (e.endDate) j["endDate"] = StoredJSONEncoder::date(*e.endDate);
}

EventInfo eventInfoFromJSON(const Json& j) {
  if (!j.is_object()) bad("", "file is not a JSON object");
  // The defaults must be in place first: the steps below overwrite the id and the two times only
  // when the file has them, so a file without an id gets a different one at each read.
  EventInfo e;  // every default, with the time of reading
  e.version = readInt(j, "version", e.version);
  if (auto id = optionalUUID(j, "id")) e.id = *id;
  e.name = readString(j, "name", "");
  e.startDate = optionalDate(j, "startDate");
  e.endDate = optionalDate(j, "endDate");
  e.photoCount = readInt(j, "photoCount", 0);
  e.totalBytes = readInt(j, "totalBytes", 0);
  if (auto sources = readMember(j, "sources")) {
    if (!sources->is_array()) bad("sources", "is not a list");
    for (const Json& card : *sources) e.sources.push_back(cardFromJSON(card));
  }
  e.importFolderName = readString(j, "importFolderName", "");
  e.exportFolderName = readString(j, "exportFolderName", "");
  if (auto t = optionalDate(j, "createdAt")) e.createdAt = *t;
  if (auto t = optionalDate(j, "updatedAt")) e.updatedAt = *t;
  e.catalogID = optionalUUID(j, "catalogID");
  e.catalogName = optionalText(j, "catalogName");
  e.catalogPath = optionalText(j, "catalogPath");
  return e;
}

fs::path EventInfo::fileURL(const fs::path& folder) {
  return folder / std::string(fileName);
}

std::optional<EventInfo> EventInfo::read(const fs::path& folder) {
  try {
    return eventInfoFromJSON(parseJSON(readFile(fileURL(folder))));
  } catch (const Error&) {
    return std::nullopt;  // missing, unreadable and undecodable files alike
  }
}

void EventInfo::write(const fs::path& folder, fs::path* keptAside) const {
  // Cleared first so that a caller who reuses the variable does not see the path from an earlier
  // write.
  if (keptAside) keptAside->clear();
  EventInfo copy = *this;
  // A record read as version 3 is written as 1, and a lower version stays as it is. The cap is
  // applied to a copy, so this record keeps its own number.
  copy.version = std::min(copy.version, currentVersion);
  // Encoding comes before any change on disk, so a failure here leaves the existing file in its
  // place.
  std::string bytes = makeEncoder().encode(Json(copy));
  fs::path file = fileURL(folder);

  // The callback decodes the whole record, so valid JSON with one value of the wrong type also
  // counts as unreadable. An empty reason means there is nothing to move aside.
  const std::string reason = detail::keepAsideReason(
      file, currentVersion, [](const Json& j) { return eventInfoFromJSON(j).version; });
  if (!reason.empty()) {
    fs::path aside = detail::keepAside(file, reason);
    // An empty path means the old file is still in place; throwing here keeps the write below from
    // replacing it.
    if (aside.empty()) {
      throw FsError(
          FsError::Case::permissionDenied, file,
          "The event file \"" + file.string() +
              "\" could not be read and could not be saved aside, so it was not replaced");
    }
    if (keptAside) *keptAside = aside;
  }
  writeFileAtomically(file, bytes);
}

void EventInfo::merged(const EventInfo& o) {
  if (name.empty()) name = o.name;
  if (o.startDate && (!startDate || *o.startDate < *startDate)) startDate = o.startDate;
  if (o.endDate && (!endDate || *o.endDate > *endDate)) endDate = o.endDate;
  // Counts are added without any check for overlap, so folding in the same record twice counts its
  // photos twice.
  photoCount += o.photoCount;
  totalBytes += o.totalBytes;
  for (const SourceCard& card : o.sources) {
    // Cards are equal only when all four fields match, so the same card imported at another time
    // is a new entry. The search covers cards just added, which also drops repeats within `o`.
    if (std::find(sources.begin(), sources.end(), card) == sources.end()) sources.push_back(card);
  }
  // The three fields move as a set, even when `o` has none, so a name or path never stays beside
  // another catalog's id.
  if (!catalogID) {
    catalogID = o.catalogID;
    catalogName = o.catalogName;
    catalogPath = o.catalogPath;
  }
  updatedAt = std::chrono::system_clock::now();
}

std::vector<std::pair<fs::path, EventInfo>> EventInfo::listEvents(const fs::path& root) {
  struct Found {
    std::string key;
    fs::path folder;
    EventInfo info;
  };
  std::vector<Found> found;
  std::error_code ec;
  // If `root` cannot be opened, `ec` is set and the loop never starts; if a later step fails, the
  // loop ends and the events found so far are returned.
  for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    // Plain files need no check of their own: no event file can be read beneath them, so `read`
    // gives nullopt.
    if (auto info = read(it->path())) {
      // The key is the folder's name, not the record's `name`, and is computed once here rather
      // than at each comparison.
      found.push_back({nfc(it->path().filename().string()), it->path(), std::move(*info)});
    }
  }
  // UTF-8 byte order is code point order.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.key < b.key; });
  std::vector<std::pair<fs::path, EventInfo>> out;
  out.reserve(found.size());
  for (Found& f : found) out.emplace_back(std::move(f.folder), std::move(f.info));
  return out;
}

}  // namespace zelto
