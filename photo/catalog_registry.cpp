/*
 * Turns the catalog list file into a `CatalogRegistry` and back. Decoding is strict and throws at
 * the first fault; `load` catches that and falls back to a list of the main entry alone. `load`
 * puts the main entry in and `registryJSON` leaves it out, so it never reaches the file. Before a
 * write, `writeRegistry` decodes the file on disk again to decide whether it must be moved aside.
 * Nothing here takes a lock, so callers must keep a load and the write that follows it together.
 */
#include "photo/catalog_registry.h"

#include <algorithm>
#include <limits>

#include "photo/mount_info.h"
#include "platform/core/unicode.h"
#include "platform/core/uuid.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// Lets ids from the file be compared as plain text with each other and with `mainCatalogID`.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Never returns, so the code after a call may rely on its check having passed.
[[noreturn]] void bad(std::string_view key, const std::string& message) {
  throw JsonError(JsonError::Case::wrongType, std::string(key), message);
}

// A key holding null counts as missing. The result refers into `object`, which must outlive it.
const Json& required(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    throw JsonError(JsonError::Case::missingKey, std::string(key),
                    "The catalog list lacks the key \"" + std::string(key) + "\"");
  }
  return *it;
}

std::string uuidText(const Json& value, std::string_view key) {
  // The type is tested first because `get` on a value that is not a string throws the JSON
  // library's own error, which `load` does not catch.
  if (!value.is_string() || !isUUIDString(value.get<std::string>())) {
    bad(key, "The catalog list key \"" + std::string(key) + "\" is not a UUID");
  }
  return upper(value.get<std::string>());
}

std::string text(const Json& value, std::string_view key) {
  if (!value.is_string()) bad(key, "The catalog list key \"" + std::string(key) + "\" is not text");
  return value.get<std::string>();
}

std::string pathBytes(const Json& value) {
  std::string path;
  if (value.is_array()) {
    for (const Json& b : value) {
      // Negative numbers and fractions fail the unsigned test. Zero is refused too, since a path
      // cannot contain a NUL byte.
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255 || b.get<std::uint64_t>() == 0) {
        // Clearing sends a bad element to the same error as an empty list or a value that is no
        // array: [47, 300] first gives "/", then nothing, then the throw.
        path.clear();
        break;
      }
      path.push_back(static_cast<char>(b.get<std::uint64_t>()));
    }
  }
  if (path.empty()) bad("pathBytes", "A catalog's path bytes are not a list of bytes");
  return path;
}

// The path is the folder being loaded, never one from the file, so the list stays right when the
// data folder moves.
CatalogEntry mainEntry(const fs::path& folder) {
  return CatalogEntry{std::string(CatalogRegistry::mainCatalogID),
                      std::string(CatalogRegistry::mainCatalogName), folder.string(), std::nullopt};
}

}  // namespace

fs::path CatalogEntry::databaseURL() const {
  return directoryURL() / std::string(CatalogRegistry::databaseFileName);
}

bool CatalogEntry::isMain() const {
  return id == CatalogRegistry::mainCatalogID;
}

bool CatalogEntry::matchesLocation(const fs::path& folder) const {
  return standardizedPath(path) == standardizedPath(folder.string());
}

std::optional<CatalogEntry> CatalogRegistry::activeEntry() const {
  std::string_view wanted = activeID ? std::string_view(*activeID) : mainCatalogID;
  for (const CatalogEntry& e : catalogs) {
    if (e.id == wanted) return e;
  }
  // No entry matched. `front` on an empty vector is undefined, so that case goes first. After a
  // load the front is the main entry, so an unknown activeID selects the main catalog.
  if (catalogs.empty()) return std::nullopt;
  return catalogs.front();
}

fs::path CatalogRegistry::registryURL(const fs::path& folder) {
  return folder / std::string(registryFileName);
}

CatalogRegistry CatalogRegistry::load(const fs::path& folder, RegistryProblem* problem) {
  CatalogRegistry registry;
  fs::path file = registryURL(folder);
  try {
    registry = detail::decodeRegistry(parseJSON(readFile(file)));
    // A newer list that decodes is still used; it is only reported.
    if (registry.version > currentVersion && problem) {
      problem->message = "The catalog list \"" + file.string() +
                         "\" was written by a newer version of Zelto; it is kept as it is and "
                         "saved aside before any change is written";
    }
  } catch (const FsError& e) {
    // A missing file is normal on a first start and is not reported. The throw came before the
    // assignment, so `registry` still has its defaults.
    if (e.kase != FsError::Case::notFound && problem) {
      problem->message = std::string(e.what()) + "; only the main catalog is listed";
    }
  } catch (const JsonError& e) {
    registry = CatalogRegistry();
    if (problem) {
      problem->message = "The catalog list \"" + file.string() + "\" could not be read (" +
                         e.what() + "); only the main catalog is listed, and the file is " +
                         "saved aside before any change is written";
    }
  }
  // Entries in the file that claim the main id are dropped before the real one goes in. The other
  // way round, the new entry would be erased as well.
  std::erase_if(registry.catalogs, [](const CatalogEntry& e) { return e.isMain(); });
  registry.catalogs.insert(registry.catalogs.begin(), mainEntry(folder));
  return registry;
}

std::string StoredJSONEncoder::encode(const Json& value) const {
  // By default `dump` throws on text that is not UTF-8. `replace` writes U+FFFD instead, so one
  // odd path cannot stop the whole list from being saved.
  std::string out = value.dump(2, ' ', false, Json::error_handler_t::replace);
  // "/" only occurs inside strings in JSON text, so every one is escaped.
  std::string escaped;
  escaped.reserve(out.size());
  for (char c : out) {
    // "/a/b" is written as "\/a\/b", which a JSON parser reads back as "/a/b".
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string StoredJSONEncoder::date(TimePoint tp) {
  // `floor` rounds towards the past, also before 1970: 10.9 seconds gives 10, and -0.5 gives -1.
  return formatISO8601(std::chrono::floor<std::chrono::seconds>(tp));
}

StoredJSONEncoder makeEncoder() {
  return StoredJSONEncoder{};
}

namespace detail {

Json registryJSON(const CatalogRegistry& registry) {
  Json catalogs = Json::array();
  for (const CatalogEntry& e : registry.catalogs) {
    if (e.isMain()) continue;
    Json entry = {{"id", e.id}, {"name", e.name}, {"path", e.path}};
    // Paths are bytes: one that is not UTF-8 is written as text with U+FFFD
    // (for readers that know only "path") and, losslessly, as its bytes.
    if (!isValidUTF8(e.path))
      entry["pathBytes"] = std::vector<std::uint8_t>(e.path.begin(), e.path.end());
    if (e.lastOpened) entry["lastOpened"] = StoredJSONEncoder::date(*e.lastOpened);
    catalogs.push_back(std::move(entry));
  }
  Json j = {{"catalogs", std::move(catalogs)}, {"version", registry.version}};
  // An absent value leaves its key out; no null is written.
  if (registry.activeID) j["activeID"] = *registry.activeID;
  return j;
}

CatalogRegistry decodeRegistry(const Json& j) {
  if (!j.is_object()) bad("", "The catalog list is not a JSON object");
  CatalogRegistry r;
  const Json& version = required(j, "version");
  // Signed and unsigned integers both pass, but 1.0 does not. Below, 9223372036854775808 is held
  // at the signed maximum; a plain conversion would turn it negative and make a newer file look
  // old.
  if (!version.is_number_integer())
    bad("version", "The catalog list version is not a whole number");
  // A version beyond 64 signed bits can only come from a newer release.
  r.version = version.is_number_unsigned() &&
                      version.get<std::uint64_t>() >
                          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                  ? std::numeric_limits<std::int64_t>::max()
                  : version.get<std::int64_t>();
  const Json& catalogs = required(j, "catalogs");
  if (!catalogs.is_array()) bad("catalogs", "The catalog list's catalogs are not a list");
  // One bad entry throws and discards `r` with the entries already read, so a list is taken whole
  // or not at all.
  for (const Json& item : catalogs) {
    if (!item.is_object()) bad("catalogs", "A catalog list entry is not a JSON object");
    CatalogEntry e;
    e.id = uuidText(required(item, "id"), "id");
    e.name = text(required(item, "name"), "name");
    e.path = text(required(item, "path"), "path");
    // The text is required even when the bytes are there. The bytes win, because a path with
    // U+FFFD in it no longer names the real folder.
    if (auto bytes = readMember(item, "pathBytes")) e.path = pathBytes(*bytes);
    if (auto opened = readMember(item, "lastOpened")) {
      // A date that is not text leaves `tp` empty, just like text that does not parse, and both
      // are refused.
      auto tp = opened->is_string() ? parseISO8601(opened->get<std::string>()) : std::nullopt;
      if (!tp) bad("lastOpened", "A catalog's last-opened date is not ISO 8601");
      e.lastOpened = tp;
    }
    r.catalogs.push_back(std::move(e));
  }
  // Not checked against the entries; `activeEntry` copes with an id that none of them has.
  if (auto active = readMember(j, "activeID")) r.activeID = uuidText(*active, "activeID");
  return r;
}

fs::path keepAside(const fs::path& file, std::string_view reason) {
  std::string stem = file.string() + "." + std::string(reason) + "-" +
                     formatDate(std::chrono::system_clock::now(), "yyyyMMdd-HHmmss");
  fs::path aside = stem;
  std::error_code ec;
  // A second move within the same second finds its name taken and tries "-2", then "-3". The
  // search matters because a rename can replace an existing file. If `exists` itself fails the
  // loop ends, and the rename sets `ec` anew.
  for (int n = 2; fs::exists(aside, ec); ++n) aside = stem + "-" + std::to_string(n);
  fs::rename(file, aside, ec);
  return ec ? fs::path() : aside;
}

std::string keepAsideReason(const fs::path& file, std::int64_t currentVersion,
                            const std::function<std::int64_t(const Json&)>& versionOf) {
  try {
    // The version counts only once `versionOf` has returned. `writeRegistry` passes one that
    // decodes the whole list, so a file with a higher version and a bad entry is "corrupt", not
    // "newer".
    return versionOf(parseJSON(readFile(file))) > currentVersion ? "newer" : "";
  } catch (const FsError& e) {
    // A missing file leaves nothing to keep. One that exists but cannot be read may still hold a
    // good list, so it is moved, not replaced.
    return e.kase == FsError::Case::notFound ? "" : "corrupt";
  } catch (const JsonError&) {
    return "corrupt";
  }
}

void writeRegistry(const CatalogRegistry& registry, const fs::path& folder,
                   RegistryProblem* problem) {
  std::error_code ec;
  fs::create_directories(folder, ec);  // a failure here makes the write below fail too
  fs::path file = CatalogRegistry::registryURL(folder);

  // The file on disk now: kept aside first when it is not ours to replace.
  const std::string reason = keepAsideReason(file, CatalogRegistry::currentVersion,
                                             [](const Json& j) { return decodeRegistry(j).version; });
  if (!reason.empty()) {
    fs::path aside = keepAside(file, reason);
    if (aside.empty()) {
      if (problem) {
        problem->message = "The catalog list \"" + file.string() +
                           "\" could not be saved aside, so the change was not written";
      }
      // The file is still in place here, and going on would replace its only copy.
      return;
    }
    if (problem) {
      problem->message =
          "The catalog list could not be used as it was; it was kept as \"" + aside.string() + "\"";
      problem->keptAs = aside;
    }
  }
  // A newer file is now aside; what is written is this version's format,
  // so it must not claim the newer version (it would be kept aside again
  // on every write).
  CatalogRegistry copy = registry;
  // With `currentVersion` 1, a list loaded as version 3 is written as 1, while a lower version
  // stays as it is.
  copy.version = std::min(copy.version, CatalogRegistry::currentVersion);
  try {
    writeFileAtomically(file, makeEncoder().encode(registryJSON(copy)));
  } catch (const Error& e) {
    // Replaces an earlier message, but `keptAs` stays set, so the caller can still find a file
    // that was moved before the write failed.
    if (problem) problem->message = e.what();
  }
}

}  // namespace detail

}  // namespace zelto
