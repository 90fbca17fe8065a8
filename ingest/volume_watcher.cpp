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

namespace {

// The volumes of the table that did not answer when they were looked at,
// by mount point, each with the event it is told by once it answers. They
// are looked at again on every round of the stream's thread (at least once
// a second); a look still under way at one of them, after its caller gave
// up, keeps the next from starting (the opener refuses it at once), so no
// volume is ever looked at twice at once.
class UnansweredVolumes {
 public:
  void add(const Mount& mount, VolumeProviderEvent::Kind kind) { waiting_[mount.mountPoint] = {mount, kind}; }
  void forget(const std::string& point) { waiting_.erase(point); }
  /// Tells each one that answers now, and stops looking at it.
  void lookAgain(EventStream<VolumeProviderEvent>& queue, const std::stop_token& stop) {
    for (auto it = waiting_.begin(); it != waiting_.end() && !stop.stop_requested();) {
      if (auto info = factsOf(it->second.mount)) {
        queue.push({it->second.kind, *info, it->first});
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  struct Waiting {
    Mount mount;
    VolumeProviderEvent::Kind kind;
  };
  std::map<std::string, Waiting> waiting_;
};

// Tells `mount` by `kind` when it answers now, else keeps it to look at
// again: a volume mounted before then answers as `answered`.
void tell(const Mount& mount, VolumeProviderEvent::Kind kind, EventStream<VolumeProviderEvent>& queue,
          UnansweredVolumes& unanswered) {
  using Kind = VolumeProviderEvent::Kind;
  if (auto info = factsOf(mount)) {
    queue.push({kind, *info, mount.mountPoint});
  } else {
    unanswered.add(mount, kind == Kind::mountedBefore ? Kind::answered : kind);
  }
}

}  // namespace

std::unique_ptr<ThreadedStream<VolumeProviderEvent>> SystemVolumeProvider::events() {
  auto stream = std::make_unique<ThreadedStream<VolumeProviderEvent>>();
  std::shared_ptr<MountTableSource> source = factory_();
  MountTable first = source->read();
  auto* queue = &stream->queue();
  stream->start(
      [source, queue, table = std::move(first)](std::stop_token stop) mutable {
        UnansweredVolumes unanswered;
        for (const auto& [point, mount] : volumeMounts(table)) {
          if (stop.stop_requested()) return;
          tell(*mount, VolumeProviderEvent::Kind::mountedBefore, *queue, unanswered);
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
              unanswered.forget(point);
              queue->push({VolumeProviderEvent::Kind::didUnmount, {}, point});
            }
          }
          unanswered.lookAgain(*queue, stop);
          for (const auto& [point, mount] : after) {
            auto it = before.find(point);
            if (it != before.end() && it->second->device == mount->device) continue;
            tell(*mount, VolumeProviderEvent::Kind::didMount, *queue, unanswered);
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
          using Kind = VolumeProviderEvent::Kind;
          if (e->kind == Kind::didMount || e->kind == Kind::mountedBefore || e->kind == Kind::answered) {
            if (!self.qualifies(e->volume)) continue;
            bool isNew = !known.count(key);
            known[key] = e->volume;
            if (!isNew || e->kind == Kind::mountedBefore) continue;
            queue->push({e->kind == Kind::didMount ? VolumeEvent::Kind::mounted : VolumeEvent::Kind::answered, e->volume});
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
