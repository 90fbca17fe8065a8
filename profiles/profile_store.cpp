// profiles/profile_store.cpp: listing, importing, loading and quarantine.
#include "profiles/profile_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

#include "platform/core/unicode.h"
#include "platform/crypto/sha256.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"
#include "profiles/builtin_profiles.h"

namespace zelto {
namespace {

// rename(2) that refuses to replace an existing destination.
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel checks and renames in one step, so two threads cannot both claim a name. On failure
  // errno tells the caller why.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

ProfileStore ProfileStore::inDataFolder(const AppFolders& folders) {
  return ProfileStore(folders.data / "CameraProfiles");
}

std::string ProfileStore::id(std::string_view bytes) { return sha256Hex(bytes); }

// Admits no slash or dot, so a path built from an accepted id stays directly inside the folder.
// Upper-case hex is refused because ids are compared as text.
bool ProfileStore::isWellFormedID(std::string_view id) {
  return id.size() == 64 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Does not check the id: load and contains do so first, and add passes a digest it has just
// computed.
std::filesystem::path ProfileStore::pathFor(std::string_view id) const {
  return directory_ / (std::string(id) + ".dcp");
}

ProfileStore::Entry ProfileStore::entryFor(const std::string& id, const DCPProfile& p,
                                           std::int64_t byteCount) const {
  return Entry{id, p.name.empty() ? id.substr(0, 8) : p.name, p.uniqueCameraModel, byteCount};
}

void ProfileStore::quarantine(const std::filesystem::path& file) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as present and is moved.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return;
  const std::filesystem::path folder = directory_ / "quarantine";
  // The error is not examined: without the folder the rename fails with something other than
  // EEXIST, and the file stays in place.
  std::filesystem::create_directories(folder, ec);
  const std::string stem = file.stem().string();
  const std::string extension = file.extension().string();
  // The first free name wins; an earlier quarantined file is never replaced.
  for (int n = 1; n <= 1000; ++n) {
    // The first try keeps the file's own name, then come "<stem>-2.dcp", "<stem>-3.dcp" and so on.
    // When all 1000 are taken the file stays where it is.
    const std::string name = n == 1 ? file.filename().string() : stem + "-" + std::to_string(n) + extension;
    if (moveWithoutReplacing(file, folder / name)) return;
    if (errno != EEXIST) return;  // the file stays where it is and is skipped
  }
}

std::vector<ProfileStore::Entry> ProfileStore::list() const {
  std::vector<Entry> entries;
  std::error_code ec;
  std::vector<std::filesystem::path> items;
  for (std::filesystem::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
    // Paths are collected before any is examined, because quarantine moves files out of this
    // folder and an iterator may or may not notice changes made while it runs.
    items.push_back(it->path());
  }
  // An error partway through also gives an empty list, not a partial one.
  if (ec) return {};
  for (const std::filesystem::path& item : items) {
    // This also passes over the quarantine folder itself, which has no extension.
    if (item.extension() != ".dcp") continue;
    const std::string stem = item.stem().string();
    if (!isWellFormedID(stem)) {
      quarantine(item);
      continue;
    }
    std::string bytes;
    try {
      bytes = readFile(item);
    } catch (const FsError&) {
      quarantine(item);
      continue;
    }
    // The digest is compared before parsing, so altered bytes are set aside even if they would
    // still parse.
    if (id(bytes) != stem) {
      quarantine(item);
      continue;
    }
    try {
      entries.push_back(entryFor(stem, DCPProfile::parse(bytes), static_cast<std::int64_t>(bytes.size())));
    } catch (const DCPError&) {
      quarantine(item);
    }
  }
  std::vector<std::pair<std::string, Entry>> keyed;
  // Folds each name once instead of at every comparison. std::move(e) is only a cast here, so
  // caseFold still reads the name before the entry is moved into the pair.
  for (Entry& e : entries) keyed.emplace_back(caseFold(e.name), std::move(e));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Names may repeat, so the id settles ties and the order does not depend on how the directory
    // was read.
    return a.first != b.first ? a.first < b.first : a.second.id < b.second.id;
  });
  std::vector<Entry> out;
  for (auto& [key, e] : keyed) out.push_back(std::move(e));
  return out;
}

ProfileStore::Entry ProfileStore::importProfile(const std::filesystem::path& file) const {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  // Checked before reading, so an oversized file is not loaded into memory. If the size cannot be
  // determined, readFile decides, and add checks the bytes actually read.
  if (!ec && size > static_cast<std::uintmax_t>(maxBytes)) {
    throw StoreError::invalid(DCPError(DCPError::Case::tooLarge));
  }
  std::string bytes;
  try {
    bytes = readFile(file);
  } catch (const FsError&) {
    throw StoreError(StoreError::Case::io, "cannot read " + file.filename().string());
  }
  return add(bytes);
}

ProfileStore::Entry ProfileStore::add(std::string_view bytes) const {
  if (static_cast<std::int64_t>(bytes.size()) > maxBytes) {
    throw StoreError::invalid(DCPError(DCPError::Case::tooLarge));
  }
  DCPProfile profile;
  try {
    // Parsing comes before any disk access, so rejected bytes create neither folder nor file.
    profile = DCPProfile::parse(bytes);
  } catch (const DCPError& e) {
    throw StoreError::invalid(e);
  }
  const std::string profileID = id(bytes);
  std::error_code ec;
  std::filesystem::create_directories(directory_, ec);
  if (ec) throw StoreError(StoreError::Case::io, ec.message());
  const std::filesystem::path target = pathFor(profileID);
  // The file name is the digest of the bytes, so a file already there is neither rewritten nor
  // read again.
  if (!std::filesystem::exists(target, ec)) {
    try {
      writeFileAtomically(target, bytes);
    } catch (const FsError& e) {
      throw StoreError(StoreError::Case::io, e.what());
    }
  }
  return entryFor(profileID, profile, static_cast<std::int64_t>(bytes.size()));
}

DCPProfile ProfileStore::load(std::string_view profileID) const {
  if (!isWellFormedID(profileID)) throw StoreError(StoreError::Case::notFound, "no such camera profile");
  const std::filesystem::path file = pathFor(profileID);
  std::string bytes;
  try {
    bytes = readFile(file);
  } catch (const FsError& e) {
    // A profile that is there but cannot be read is no missing profile:
    // the caller must not offer to pick another one in its place.
    if (e.kase == FsError::Case::notFound) throw StoreError(StoreError::Case::notFound, "no such camera profile");
    throw StoreError(StoreError::Case::io, e.what());
  }
  if (id(bytes) != profileID) {
    // Once the move succeeds, the next load of this id reports notFound instead of invalid.
    quarantine(file);
    throw StoreError::invalid(DCPError(DCPError::Case::badHeader));
  }
  try {
    return DCPProfile::parse(bytes);
  } catch (const DCPError& e) {
    quarantine(file);
    throw StoreError::invalid(e);
  }
}

bool ProfileStore::contains(std::string_view profileID) const {
  std::error_code ec;
  return isWellFormedID(profileID) && std::filesystem::exists(pathFor(profileID), ec);
}

void ProfileStore::remove(std::string_view profileID) const {
  if (!contains(profileID)) throw StoreError(StoreError::Case::notFound, "no such camera profile");
  std::error_code ec;
  std::filesystem::remove(pathFor(profileID), ec);
  // A file that vanished after the check above is no error: filesystem::remove then returns false
  // and leaves ec clear.
  if (ec) throw StoreError(StoreError::Case::io, ec.message());
}

std::optional<ProfileLook> ProfileStore::look(const ProfileRef& ref,
                                              std::optional<std::array<float, 3>> neutral) const {
  if (!ref.source) return std::nullopt;
  // Built-in looks are found by name alone; neutral plays no part.
  if (ref.source->kind == ProfileSource::Kind::builtin) return BuiltinProfiles::look(ref.source->id);
  DCPProfile profile;
  try {
    // load may quarantine a damaged file even though its error is swallowed here, so asking for a
    // look can change the folder.
    profile = load(ref.source->id);
  } catch (const StoreError&) {
    return std::nullopt;  // the photo renders without a profile look
  }
  std::optional<float> kelvin;
  if (neutral) kelvin = profile.temperature(*neutral);
  // 5000 K stands in both when no neutral was given and when the profile gives no temperature for
  // it, for example because it has no colour matrix.
  ProfileLook look = profile.look(kelvin.value_or(5000.0f));
  // An empty look is turned into no look, so callers need to test only the optional.
  if (look.isEmpty()) return std::nullopt;
  return look;
}

}  // namespace zelto
