// platform/color/installed_profiles.h: the ICC profiles installed on this
// desktop that can serve as proof targets, and a cache of opened profiles.
//
// Profiles live in the freedesktop colour folders: /usr/share/color/icc,
// /usr/local/share/color/icc, $XDG_DATA_HOME/color/icc (~/.local/share
// when unset) and ~/.local/share/icc. Each folder is searched with its
// subfolders (colord/, ghostscript/, ...; at most 6 levels down, links to
// folders not followed, hidden entries skipped, 20,000 entries in all);
// a missing or unreadable folder is skipped silently. A file is a candidate when its extension is icc or icm (any
// case), its header's device class (bytes 12 to 15) is "prtr" or "mntr",
// and Little CMS opens the whole file. Its name is the profile's
// description, else the file name without extension. A file with the same
// bytes as one found before it (a link to it, or a copy that a package
// installs in a second folder) is the same profile and is left out.
// Nothing here throws: what cannot be read is left out.
//
// `ProfileFileCache` opens a profile file once per (path, modification
// time): a frame that asks again costs one stat; a changed file is read
// anew and a deleted one gives none until it is back.
//
// Example:
//   for (const InstalledProfile& p : listInstalledProfiles(profileFolders())) ...
//   std::shared_ptr<const ColorSpace> s = ProfileFileCache::shared().open(p.path);
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/color/color_space.h"

namespace zelto {

struct InstalledProfile {
  std::filesystem::path path;
  std::string name;
  bool operator==(const InstalledProfile&) const = default;
};

/// The four colour folders in search order, from `XDG_DATA_HOME` and `HOME`.
std::vector<std::filesystem::path> profileFolders();
/// The four-character device class of an ICC file; none when the file
/// cannot be opened or holds fewer than 16 bytes.
std::optional<std::string> iccDeviceClass(const std::filesystem::path& file);
/// The printer and display profiles of `folders` and their subfolders, in
/// folder order, then by path (callers sort by name), each content once. Blocks on disk: call it off the GUI thread.
std::vector<InstalledProfile> listInstalledProfiles(const std::vector<std::filesystem::path>& folders);

class ProfileFileCache {
 public:
  static ProfileFileCache& shared();
  /// The space of the ICC file at `path` (named by its description); none
  /// when it is missing, unreadable or not a profile. Thread-safe.
  std::shared_ptr<const ColorSpace> open(const std::filesystem::path& path);
  /// Files read from disk so far (tests).
  int reads() const;

 private:
  struct Entry {
    std::filesystem::file_time_type mtime;
    std::shared_ptr<const ColorSpace> space;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  int reads_ = 0;
};

}  // namespace zelto
