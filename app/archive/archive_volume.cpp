// app/archive/archive_volume.cpp: which volume an archive root lies on.
#include "app/archive/archive_volume.h"

#include <chrono>

#include "raw/raw_file_opener.h"

namespace zelto {

namespace {

// The longest the check waits for a volume that does not answer.
constexpr std::chrono::seconds kRootAnswerLimit{2};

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
  // The volume's root is asked on the RAW file opener's threads first: one
  // that does not answer is not connected, and what follows would wait on
  // it without a bound.
  const std::string volumeRoot = archiveVolumeRoot(rootPath, mount);
  if (!RawFileOpener::shared().status(volumeRoot, RawFileOpener::Clock::now() + kRootAnswerLimit)) return false;
  if (mount) return MountInfo::isAvailableVolume(mount->mountPoint, rememberedMounts(mount), table);
  return MountInfo::isAvailableDirectory(volumeRoot);
}

}  // namespace zelto
