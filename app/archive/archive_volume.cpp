// app/archive/archive_volume.cpp: which volume an archive root lies on.
#include "app/archive/archive_volume.h"

#include <chrono>

#include "raw/raw_file_opener.h"

namespace zelto {

namespace {

// The longest the look at an archive root waits for a volume that does not answer.
constexpr std::chrono::seconds kRootLookLimit{2};

}  // namespace

Json toJSON(const RootMount& m) {
  return Json{{"mountPoint", m.mountPoint}, {"source", m.source}, {"type", m.type}};
}

std::optional<RootMount> rootMountFromJSON(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  for (const char* key : {"mountPoint", "source", "type"}) {
    if (!j.contains(key) || !j.at(key).is_string()) return std::nullopt;
  }
  return RootMount{j.at("mountPoint").get<std::string>(), j.at("source").get<std::string>(),
                   j.at("type").get<std::string>()};
}

std::optional<RootMount> rootMountFor(const std::string& rootPath, const MountTable& table) {
  const Mount* m = table.mountHolding(standardizedPath(rootPath));
  if (!m || m->mountPoint == "/") return std::nullopt;
  return RootMount{m->mountPoint, m->source, m->fsType};
}

std::vector<RememberedMount> rememberedMounts(const std::optional<RootMount>& mount) {
  if (!mount) return {};
  return {RememberedMount{mount->mountPoint, mount->source}};
}

std::string archiveVolumeRoot(const std::string& rootPath, const std::optional<RootMount>& mount) {
  if (mount) return mount->mountPoint;
  return MountInfo::volumeRootOrPath(rootPath);
}

bool isArchiveRootConnected(const std::string& rootPath, const std::optional<RootMount>& mount,
                            const MountTable& table) {
  // The volume's root is looked at first on the RAW file opener's threads:
  // a share that does not answer holds that look for its limit at most (no
  // time when it is known not to answer), and the checks below, which wait
  // as long as the volume does, only follow an answer.
  const auto seen = RawFileOpener::shared().status(archiveVolumeRoot(rootPath, mount),
                                                   RawFileOpener::Clock::now() + kRootLookLimit);
  if (!seen || seen->error != 0) return false;
  if (mount) return MountInfo::isAvailableVolume(mount->mountPoint, rememberedMounts(mount), table);
  return MountInfo::isAvailableDirectory(MountInfo::volumeRootOrPath(rootPath));
}

}  // namespace zelto
