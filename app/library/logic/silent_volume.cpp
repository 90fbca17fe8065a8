/*
 * Groups unanswered paths by volume, merges the result of a later check into an earlier list, and
 * words the messages. Lists leave both silentVolumes and withSilentVolumes ordered by mount point,
 * which decides the volume silentVolumesNotice names first. The sentences share silentVolumeWords,
 * so a change there shows in the title, the notice and the sidecar reason.
 */
#include "app/library/logic/silent_volume.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace zelto {

namespace {

// The character after the prefix must be a slash, so "/mnt/nas" does not hold "/mnt/nas2/a.cr2". A
// folder already ending in a slash, such as "/", needs no further one. The folder itself is not
// held.
bool holds(const std::string& folder, const std::string& path) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (folder.ends_with('/') || path[folder.size()] == '/');
}

std::string photosText(std::int64_t n) { return n == 1 ? "1 photo" : std::to_string(n) + " photos"; }

}  // namespace

std::vector<SilentVolume> silentVolumes(const std::vector<std::string>& unanswered, const MountTable& table) {
  // The map's key order becomes the order of the result.
  std::map<std::string, SilentVolume> byMount;
  for (const std::string& path : unanswered) {
    const std::string standard = standardizedPath(path);
    const Mount* mount = table.mountHolding(standard);
    const std::string at = mount ? mount->mountPoint : std::filesystem::path(standard).parent_path().string();
    SilentVolume& v = byMount[at];
    // A count of zero marks an entry just created by the lookup above, so its details are filled
    // in once, from the first path of the volume.
    if (v.photos == 0) {
      v.mountPoint = at;
      if (mount) {
        v.source = mount->source;
        v.isShare = mount->isNetwork() || mount->fsType == "fuse" || mount->fsType.starts_with("fuse.");
      }
    }
    ++v.photos;
  }
  std::vector<SilentVolume> out;
  for (auto& [at, v] : byMount) out.push_back(std::move(v));
  return out;
}

std::vector<SilentVolume> withSilentVolumes(std::vector<SilentVolume> known, const std::vector<SilentVolume>& found) {
  for (const SilentVolume& f : found) {
    auto same = std::find_if(known.begin(), known.end(), [&](const SilentVolume& k) { return k.mountPoint == f.mountPoint; });
    if (same == known.end()) {
      known.push_back(f);
    } else {
      // The larger count, not the sum, because both checks may have met the same files: 5 known
      // and 2 found stay 5.
      same->photos = std::max(same->photos, f.photos);
    }
  }
  std::sort(known.begin(), known.end(),
            [](const SilentVolume& a, const SilentVolume& b) { return a.mountPoint < b.mountPoint; });
  return known;
}

// Mounts can nest, so the longest mount point wins: "/mnt/nas" over "/mnt". The result points into
// `volumes` and is valid only while that vector is unchanged. `path` is compared as given, without
// being standardized here.
const SilentVolume* silentVolumeHolding(const std::vector<SilentVolume>& volumes, const std::string& path) {
  const SilentVolume* best = nullptr;
  for (const SilentVolume& v : volumes) {
    if (holds(v.mountPoint, path) && (!best || v.mountPoint.size() > best->mountPoint.size())) best = &v;
  }
  return best;
}

std::string silentVolumeTitle(const SilentVolume& volume) { return "The " + silentVolumeWords(volume); }

std::string silentVolumeWords(const SilentVolume& volume) {
  return std::string(volume.isShare ? "share at " : "volume at ") + volume.mountPoint + " does not answer";
}

std::string silentVolumesNotice(const std::vector<SilentVolume>& volumes) {
  if (volumes.empty()) return {};
  const SilentVolume& first = volumes.front();
  std::string text = silentVolumeTitle(first) + ": " + photosText(first.photos) + " on it cannot be read now";
  // The first volume is already named, so two volumes leave one other, and three give "2 other
  // volumes".
  if (volumes.size() == 2) text += " (1 other volume does not answer either)";
  if (volumes.size() > 2) text += " (" + std::to_string(volumes.size() - 1) + " other volumes do not answer either)";
  return text;
}

std::string silentSidecarReason(const SilentVolume& volume) {
  return "the " + silentVolumeWords(volume) + "; the catalog keeps the change and writes it once the volume answers";
}

}  // namespace zelto
