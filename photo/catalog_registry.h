// photo/catalog_registry.h: the list of catalogs the application knows.
//
// The main catalog lives directly in the data folder; further catalogs are
// folders of their own anywhere ("Trip.zeltocatalog" next to the photos, on
// an external drive). "catalogs.json" in the data folder lists them, which
// one is active and when each was last opened. Every access from the rest
// of the system goes through `CatalogLocator`, which holds the one lock.
//
// File format ("catalogs.json"), written by `makeEncoder` (keys sorted,
// pretty-printed, "/" escaped as "\/", dates ISO 8601 UTC whole seconds):
//
//   activeID   UUID text, upper case    optional; omitted when the main catalog is active
//   catalogs   array of entries         required; never holds the main catalog
//     id         UUID text              required
//     lastOpened ISO 8601 text          optional
//     name       text                   required
//     path       text                   required
//   version    integer                  required; read and written back unchanged
//
// Other keys are ignored. A file that fails to decode in any way is never
// used in part: the registry reads as the main catalog only. Such a file,
// and one written by a newer version (version above `currentVersion`), is
// never overwritten: before the registry is written it is renamed beside
// itself with a ".corrupt-yyyyMMdd-HHmmss" or ".newer-yyyyMMdd-HHmmss"
// suffix, and the load reports where it went so the caller can tell the
// user. If it cannot be moved aside the registry is not written.
//
// Example:
//   CatalogRegistry r = CatalogRegistry::load(dataFolder);
//   r.catalogs.front().isMain()  // always true after a load
//   r.activeEntry()->path        // the catalog to open
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/json.h"

namespace zelto {

struct CatalogEntry {
  std::string id;                       // UUID text, upper case
  std::string name;                     // display name
  std::string path;                     // absolute path of the catalog folder
  std::optional<TimePoint> lastOpened;  // absent if never made active

  std::filesystem::path directoryURL() const { return path; }
  /// `directoryURL()` / "catalog.sqlite".
  std::filesystem::path databaseURL() const;
  bool isMain() const;
  /// True when the standardised `path` equals the standardised `folder`
  /// ("." and ".." resolved, links not followed, letter case counts).
  bool matchesLocation(const std::filesystem::path& folder) const;

  bool operator==(const CatalogEntry&) const = default;
};

/// Where a load found a problem worth telling the user; empty `message`
/// when there was none.
struct RegistryProblem {
  std::string message;           // a sentence for the user
  std::filesystem::path keptAs;  // where the bad file now is; empty if not moved
  bool operator==(const RegistryProblem&) const = default;
};

struct CatalogRegistry {
  static constexpr std::string_view mainCatalogID = "00000000-0000-0000-0000-00000000DA2C";
  static constexpr std::string_view mainCatalogName = "Main Catalog";
  static constexpr std::string_view registryFileName = "catalogs.json";
  static constexpr std::string_view databaseFileName = "catalog.sqlite";
  static constexpr std::int64_t currentVersion = 1;

  std::int64_t version = currentVersion;
  std::vector<CatalogEntry> catalogs;
  std::optional<std::string> activeID;  // absent: the main catalog

  /// The entry with `activeID` (the main catalog's when absent); the first
  /// entry when none matches; nullopt for an empty list.
  std::optional<CatalogEntry> activeEntry() const;

  /// Reads the registry kept in `folder`; never fails. Afterwards the main
  /// catalog's entry (path = `folder`) is first and no other entry has its
  /// id. A missing file reads as a new registry; an unreadable or
  /// undecodable one likewise, and `problem` (when given) says so. Callers
  /// outside the locator use `CatalogLocator::loadRegistry`, which locks.
  static CatalogRegistry load(const std::filesystem::path& folder,
                              RegistryProblem* problem = nullptr);

  /// `folder` / "catalogs.json".
  static std::filesystem::path registryURL(const std::filesystem::path& folder);

  // Registry changes made through the locator's lock; defined with it.

  /// Creates the folder `sanitize(name)` + ".zeltocatalog" in `parent`
  /// (parents included; an existing folder is fine) and registers it, or
  /// returns the entry that already names that folder. The catalog is not
  /// made active and no database is created. Throws FsError when the folder
  /// cannot be created; the registry is then untouched.
  static CatalogEntry createCatalog(std::string_view name, const std::filesystem::path& parent,
                                    const std::filesystem::path& dataFolder);
  /// Registers `folder`, which must hold "catalog.sqlite", named after the
  /// folder without its extension; returns the entry that already names it
  /// if there is one. Throws FsError::notFound whose text is
  /// "\"<folder name>\" is not a Zelto catalog folder." otherwise.
  static CatalogEntry addExistingCatalog(const std::filesystem::path& folder,
                                         const std::filesystem::path& dataFolder);
  /// `CatalogLocator::markOpened(entry.id, dataFolder)`.
  static void setActiveCatalog(const CatalogEntry& entry, const std::filesystem::path& dataFolder);

  bool operator==(const CatalogRegistry&) const = default;
};

/// Writes stored JSON the way "catalogs.json" and event files are written:
/// keys sorted, pretty-printed, forward slashes escaped.
struct StoredJSONEncoder {
  std::string encode(const Json& value) const;
  /// ISO 8601 UTC, whole seconds (a fraction is truncated).
  static std::string date(TimePoint tp);
};
StoredJSONEncoder makeEncoder();

namespace detail {
/// The registry's JSON without the main entry. Throws JsonError only for
/// values that have no JSON form.
Json registryJSON(const CatalogRegistry& registry);
/// Strict decode as described in the file comment; throws JsonError.
CatalogRegistry decodeRegistry(const Json& j);
/// Writes `registry` into `folder` as the locator does (folder created,
/// bad or newer file kept aside first, atomic replace). Failures are
/// swallowed and described in `problem` when given.
void writeRegistry(const CatalogRegistry& registry, const std::filesystem::path& folder,
                   RegistryProblem* problem);
/// Renames `file` beside itself with ".<reason>-yyyyMMdd-HHmmss" (and a
/// counter when that name is taken). Returns the new path, or empty when
/// the rename failed.
std::filesystem::path keepAside(const std::filesystem::path& file, std::string_view reason);
/// Why the JSON file `file` must be kept aside before it is replaced:
/// "newer" when `versionOf` its contents exceeds `currentVersion`,
/// "corrupt" when it cannot be read or `versionOf` throws JsonError, and
/// empty when it is missing or ours to replace.
std::string keepAsideReason(const std::filesystem::path& file, std::int64_t currentVersion,
                            const std::function<std::int64_t(const Json&)>& versionOf);
}  // namespace detail

}  // namespace zelto
