#include "ingest/volume_watcher.h"

#include <algorithm>
#include <map>

#include "platform/core/collation.h"
#include "platform/fs/mount_change_waiter.h"

namespace zelto {
namespace {

class SystemMountTableSource : public MountTableSource {
 public:
  MountTable read() override { return MountTable::current(); }
  void waitForChange(std::chrono::milliseconds timeout) override { waiter_.wait(timeout); }
  void interrupt() override { waiter_.interrupt(); }

 private:
  MountChangeWaiter waiter_{mountTablePath()};
};

// The facts of the volume `mount`, each volume given its own time to answer.
std::optional<VolumeInfo> factsOf(const Mount& mount) {
  return VolumeInfo::readWithin(mount, std::chrono::steady_clock::now() + VolumeInfo::answerLimit);
}

// The volumes of a table that answer, by mount point; a later mount on one
// point hides an earlier one.
std::map<std::string, VolumeInfo> volumesOf(const MountTable& table) {
  std::map<std::string, VolumeInfo> out;
  for (const Mount& m : table.mounts()) {
    if (!m.isVolume()) continue;
    out.erase(m.mountPoint);
    if (auto info = factsOf(m)) out.emplace(m.mountPoint, std::move(*info));
  }
  return out;
}

// Mount points of the volumes in a table (facts are not read: a volume
// that is going may no longer answer).
std::map<std::string, const Mount*> volumeMounts(const MountTable& table) {
  std::map<std::string, const Mount*> out;
  for (const Mount& m : table.mounts()) {
    if (m.isVolume()) out[m.mountPoint] = &m;
  }
  return out;
}

}  // namespace

std::unique_ptr<MountTableSource> makeSystemMountTableSource() {
  return std::make_unique<SystemMountTableSource>();
}

SystemVolumeProvider::SystemVolumeProvider(SourceFactory factory) : factory_(std::move(factory)) {}

std::vector<VolumeInfo> SystemVolumeProvider::mountedVolumes() {
  std::vector<VolumeInfo> out;
  for (auto& [point, info] : volumesOf(factory_()->read())) out.push_back(std::move(info));
  return out;
}

std::unique_ptr<ThreadedStream<VolumeProviderEvent>> SystemVolumeProvider::events() {
  auto stream = std::make_unique<ThreadedStream<VolumeProviderEvent>>();
  std::shared_ptr<MountTableSource> source = factory_();
  MountTable first = source->read();
  auto* queue = &stream->queue();
  stream->start(
      [source, queue, table = std::move(first)](std::stop_token stop) mutable {
        for (const auto& [point, mount] : volumeMounts(table)) {
          if (stop.stop_requested()) return;
          if (auto info = factsOf(*mount)) queue->push({VolumeProviderEvent::Kind::mountedBefore, *info, point});
        }
        while (!stop.stop_requested()) {
          source->waitForChange(std::chrono::milliseconds(1000));
          if (stop.stop_requested()) break;
          MountTable now = source->read();
          auto before = volumeMounts(table);
          auto after = volumeMounts(now);
          for (const auto& [point, mount] : before) {
            auto it = after.find(point);
            if (it == after.end() || it->second->device != mount->device) {
              queue->push({VolumeProviderEvent::Kind::didUnmount, {}, point});
            }
          }
          for (const auto& [point, mount] : after) {
            auto it = before.find(point);
            if (it != before.end() && it->second->device == mount->device) continue;
            if (auto info = factsOf(*mount)) {
              queue->push({VolumeProviderEvent::Kind::didMount, *info, point});
            }
          }
          table = std::move(now);
        }
      },
      [source] { source->interrupt(); });
  return stream;
}

bool VolumeWatcher::qualifies(const VolumeInfo& v) const {
  if (v.isRoot) return false;
  if (requireDCIM_ && !v.dcimURL) return false;
  return v.isRemovable || v.isEjectable || !v.isInternal;
}

std::vector<VolumeInfo> VolumeWatcher::currentVolumes() const {
  std::vector<VolumeInfo> out;
  for (auto& v : provider_->mountedVolumes()) {
    if (qualifies(v)) out.push_back(std::move(v));
  }
  std::stable_sort(out.begin(), out.end(), [](const VolumeInfo& a, const VolumeInfo& b) {
    return localizedStandardCompare(a.name, b.name) < 0;
  });
  return out;
}

std::unique_ptr<ThreadedStream<VolumeEvent>> VolumeWatcher::events() const {
  std::shared_ptr<ThreadedStream<VolumeProviderEvent>> input = provider_->events();
  auto stream = std::make_unique<ThreadedStream<VolumeEvent>>();
  auto* queue = &stream->queue();
  VolumeWatcher self = *this;
  stream->start(
      [self, input, queue](std::stop_token) {
        std::map<std::string, VolumeInfo> known;
        while (auto e = input->next()) {
          std::string key = standardizedPath(e->url.string());
          if (e->kind == VolumeProviderEvent::Kind::didMount || e->kind == VolumeProviderEvent::Kind::mountedBefore) {
            if (!self.qualifies(e->volume)) continue;
            bool isNew = !known.count(key);
            known[key] = e->volume;
            if (isNew && e->kind == VolumeProviderEvent::Kind::didMount) queue->push({VolumeEvent::Kind::mounted, e->volume});
            continue;
          }
          auto it = known.find(key);
          if (it == known.end()) continue;
          VolumeInfo gone = std::move(it->second);
          known.erase(it);
          queue->push({VolumeEvent::Kind::unmounted, std::move(gone)});
        }
      },
      [input] { input->close(); });
  return stream;
}

}  // namespace zelto
