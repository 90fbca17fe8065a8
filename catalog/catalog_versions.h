// catalog/catalog_versions.h: versions (virtual copies) and snapshots.
//
// A photo has zero or more rows in table `version`, each with its own name
// and recipe; at most one is its default, whose recipe is the photo's
// recipe. A photo without rows is unedited. Snapshots are named copies of
// one version's recipe; each version keeps its 100 newest (by id). Recipes
// are stored in their storage form (`EditRecipe::storageForm`) and returned
// in their loaded form. Names are trimmed of white space and line breaks; a
// name that trims to nothing takes the operation's fallback ("Virtual
// Copy", "Version", "Snapshot"); names are never made unique.
//
// Example:
//   VersionID master = store.ensureDefaultVersion(photo);
//   VersionID copy = store.createVirtualCopy(photo, "B&W", master);
//   store.saveVersionRecipe(recipe, copy);
//   SnapshotID s = store.addSnapshot(copy, "before crop", recipe);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "photo/image_id.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "recipe/edit_recipe.h"

namespace zelto {

/// A version's row id; text form "version12".
struct VersionID {
  std::int64_t rawValue = 0;
  std::string description() const { return "version" + std::to_string(rawValue); }
  bool operator==(const VersionID&) const = default;
};

/// A snapshot's row id; text form "snapshot12".
struct SnapshotID {
  std::int64_t rawValue = 0;
  std::string description() const { return "snapshot" + std::to_string(rawValue); }
  bool operator==(const SnapshotID&) const = default;
};

inline void to_json(Json& j, const VersionID& id) { j = id.rawValue; }
inline void to_json(Json& j, const SnapshotID& id) { j = id.rawValue; }
void from_json(const Json& j, VersionID& id);
void from_json(const Json& j, SnapshotID& id);

struct VersionInfo {
  VersionID id;
  ImageID imageID;
  std::string name;
  bool isDefault = false;
  TimePoint updatedAt{};
  bool isIdentity = false;
  bool operator==(const VersionInfo&) const = default;
};

struct SnapshotInfo {
  SnapshotID id;
  VersionID versionID;
  std::string name;
  TimePoint createdAt{};
  bool operator==(const SnapshotInfo&) const = default;
};

class VersionError : public Error {
 public:
  enum class Case {
    imageNotFound,               // imageID
    versionNotFound,             // versionID
    snapshotNotFound,            // snapshotID
    cannotDeleteDefaultVersion,  // versionID
    versionImageMismatch,        // versionID and imageID
  };
  static VersionError imageNotFound(ImageID id);
  static VersionError versionNotFound(VersionID id);
  static VersionError snapshotNotFound(SnapshotID id);
  static VersionError cannotDeleteDefaultVersion(VersionID id);
  static VersionError versionImageMismatch(VersionID version, ImageID image);

  Case kase;
  VersionID versionID;    // zero where the case carries none
  ImageID imageID;        // zero where the case carries none
  SnapshotID snapshotID;  // zero where the case carries none
  bool operator==(const VersionError& o) const {
    return kase == o.kase && versionID == o.versionID && imageID == o.imageID &&
           snapshotID == o.snapshotID;
  }

 private:
  VersionError(Case c, VersionID v, ImageID i, SnapshotID s, const std::string& message)
      : Error(message), kase(c), versionID(v), imageID(i), snapshotID(s) {}
};

/// `name` trimmed of white space and line breaks, or `fallback` when
/// nothing is left.
std::string normalizedName(std::string_view name, std::string_view fallback);

inline constexpr std::int64_t kSnapshotsPerVersion = 100;

}  // namespace zelto

template <>
struct std::hash<zelto::VersionID> {
  std::size_t operator()(const zelto::VersionID& id) const noexcept {
    return std::hash<std::int64_t>{}(id.rawValue);
  }
};
template <>
struct std::hash<zelto::SnapshotID> {
  std::size_t operator()(const zelto::SnapshotID& id) const noexcept {
    return std::hash<std::int64_t>{}(id.rawValue);
  }
};
