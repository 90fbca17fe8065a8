// ingest/volume_watcher.h: mounted volumes, and the stream of volumes that
// come and go.
//
// `SystemVolumeProvider` lists the volumes of the mount table (removable
// and network file systems only, never pseudo or system mounts) and turns
// mount-table changes into did-mount and did-unmount events: it waits for
// the kernel's mount-change signal, reads the table again and compares it
// with the last one by mount point. It takes its table from a
// `MountTableSource`, so tests can declare a folder as a card.
//
// `VolumeWatcher` narrows both to volumes that may hold camera photos, and
// its unmount events still carry the facts read while the volume was
// mounted.
//
// A volume's facts are asked of the volume itself, and a share whose server
// is gone may never answer: each is read within the bound the file opener
// keeps for its volume (`VolumeInfo::readWithin`), and a volume that does
// not answer is left out of the listing and of the events. Making a stream
// reads nothing but the mount table: the volumes of the table it began with
// are looked at on its thread and told first, as mounted before. A volume
// of the stream that did not answer is looked at again every second, no
// mount change needed (one look at a time: one that hangs is not repeated
// until it ends), and told once it answers: as mounted when it came with a
// mount change, as answered when it was there from the start.
//
// Example:
//   VolumeWatcher watcher(std::make_shared<SystemVolumeProvider>(), /*requireDCIM=*/false);
//   auto events = watcher.events();
//   while (auto e = events->next()) handle(*e);
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "ingest/event_stream.h"
#include "ingest/volume_info.h"
#include "photo/mount_info.h"

namespace zelto {

struct VolumeEvent {
  // answered: a volume mounted before the stream began that did not answer
  // then answers now (it is remembered as mounted before, never offered).
  enum class Kind { mounted, unmounted, answered };
  Kind kind = Kind::mounted;
  VolumeInfo volume;
  bool operator==(const VolumeEvent&) const = default;
};

struct VolumeProviderEvent {
  // mountedBefore: a volume of the table the stream began with, told first;
  // answered: one of them that did not answer then, once it answers.
  enum class Kind { didMount, willUnmount, didUnmount, mountedBefore, answered };
  Kind kind = Kind::didMount;
  VolumeInfo volume;            // didMount, mountedBefore
  std::filesystem::path url;    // willUnmount, didUnmount (didMount, mountedBefore: the volume's url)
  bool operator==(const VolumeProviderEvent&) const = default;
};

/// A stream of events fed by its own thread; dropping it stops the thread.
template <typename T>
class ThreadedStream {
 public:
  ThreadedStream() = default;
  ~ThreadedStream() { close(); }
  ThreadedStream(const ThreadedStream&) = delete;
  ThreadedStream& operator=(const ThreadedStream&) = delete;

  std::optional<T> next() { return queue_.next(); }
  std::optional<T> next(std::chrono::milliseconds timeout) { return queue_.next(timeout); }
  /// Asks the thread to stop before waking it: woken first, it could go
  /// round once more and wait for the next change.
  void close() {
    if (thread_.joinable()) thread_.request_stop();
    if (onClose_) onClose_();
    if (thread_.joinable()) thread_.join();
    queue_.close();
  }

  EventStream<T>& queue() { return queue_; }
  void start(std::function<void(std::stop_token)> body, std::function<void()> onClose) {
    onClose_ = std::move(onClose);
    thread_ = std::jthread(std::move(body));
  }

 private:
  EventStream<T> queue_;
  std::function<void()> onClose_;
  std::jthread thread_;
};

/// Where the provider reads the mount table and learns that it changed.
class MountTableSource {
 public:
  virtual ~MountTableSource() = default;
  virtual MountTable read() = 0;
  /// Waits for a change or `timeout`; returns early when interrupted.
  virtual void waitForChange(std::chrono::milliseconds timeout) = 0;
  virtual void interrupt() = 0;
};

/// /proc/self/mountinfo with the kernel's change signal.
std::unique_ptr<MountTableSource> makeSystemMountTableSource();

class VolumeProvider {
 public:
  virtual ~VolumeProvider() = default;
  virtual std::vector<VolumeInfo> mountedVolumes() = 0;
  virtual std::unique_ptr<ThreadedStream<VolumeProviderEvent>> events() = 0;
};

class SystemVolumeProvider : public VolumeProvider {
 public:
  using SourceFactory = std::function<std::unique_ptr<MountTableSource>()>;
  /// Each listing and each event stream gets its own source from `factory`.
  explicit SystemVolumeProvider(SourceFactory factory = makeSystemMountTableSource);

  std::vector<VolumeInfo> mountedVolumes() override;
  std::unique_ptr<ThreadedStream<VolumeProviderEvent>> events() override;

 private:
  SourceFactory factory_;
};

class VolumeWatcher {
 public:
  VolumeWatcher(std::shared_ptr<VolumeProvider> provider, bool requireDCIM)
      : provider_(std::move(provider)), requireDCIM_(requireDCIM) {}

  bool qualifies(const VolumeInfo& volume) const;
  /// The qualifying mounted volumes that answer, by name without regard to
  /// letter case. May wait a few seconds for each volume that does not answer
  /// the first time: never on the GUI thread.
  std::vector<VolumeInfo> currentVolumes() const;
  /// Mounts and unmounts from now on; volumes mounted now are remembered
  /// silently (on the stream's thread) so that their unmount is told.
  std::unique_ptr<ThreadedStream<VolumeEvent>> events() const;

 private:
  std::shared_ptr<VolumeProvider> provider_;
  bool requireDCIM_;
};

}  // namespace zelto
