// telemetry/event_queue.h: recorded events not yet delivered, in memory and in one file.
//
// The queue holds at most `maxQueuedEvents` events (appending to a full
// queue drops the oldest) and mirrors them into one file so that they
// survive a quit or a crash. Memory leads; the file follows through writes
// on the serial utility-priority queue "zelto.telemetry.queue", never on the
// caller's thread (`flush` excepted).
//
// The queue file ($XDG_DATA_HOME/Zelto/Telemetry/queue.json):
//   a compact JSON array of events, oldest first, each
//   {"id": upper-case UUID, "name": text, "properties": object,
//    "timestamp": "2025-03-01T09:30:00Z" (UTC, whole seconds)};
//   no wrapper and no version member. At most `maxQueueFileBytes` bytes:
//   while larger, the oldest quarter (at least one event) is left out,
//   unless a single event remains. An empty queue has no file.
// Reading happens once, at construction: a missing, unreadable or garbled
// file (one bad element is enough) gives an empty queue, and the file stays
// as it was until the next write replaces or deletes it. Writes go to a
// temporary file renamed into place, so no reader ever sees half a file;
// a failed write is ignored (the events are still in memory and the next
// change writes again).
//
// A change while a write is still waiting to start is carried by that
// write, which reads the list when it runs; so a burst of appends costs one
// or two writes, not one per event.
//
// Every member is safe from any thread and never throws. The queue's lock
// is held only for list operations, never while encoding or on the disk.
//
// Example:
//   EventQueue queue(EventQueue::defaultURL());
//   queue.append(event);          // returns at once; the file follows
//   auto batch = queue.peek(50);
//   queue.flush();                // the file is written when this returns
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "telemetry/json_value.h"

namespace zelto {

class EventQueue {
 public:
  static constexpr std::size_t maxQueuedEvents = 200;
  static constexpr std::size_t maxQueueFileBytes = 4'000'000;

  /// $XDG_DATA_HOME/Zelto/Telemetry/queue.json; nullopt without a data folder.
  static std::optional<std::filesystem::path> defaultURL();

  /// Loads `url` synchronously (see the file's rules above). Without a
  /// location the queue never reads, writes or deletes a file.
  explicit EventQueue(std::optional<std::filesystem::path> url, WorkerPool& pool = WorkerPool::shared());
  /// Waits for the writes already submitted; writes nothing itself.
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  const std::optional<std::filesystem::path>& url() const { return url_; }
  std::size_t count() const;
  std::vector<TelemetryEvent> snapshot() const;
  /// The first min(n, count) events, oldest first; they stay queued.
  std::vector<TelemetryEvent> peek(std::size_t n) const;
  void append(TelemetryEvent event);
  /// Removes every event whose id is in `ids`; schedules a write even when
  /// none matched.
  void remove(const std::set<std::string>& ids);
  /// Removes everything; the write that follows deletes the file.
  void clear();
  /// Writes the current queue and returns when that write is done. Not to be
  /// called from the writer queue.
  void flush();

  /// The file's bytes for `events`, trimmed to the size limit; empty for no
  /// events. Exposed for the benchmark.
  static std::string encodeFile(const std::vector<TelemetryEvent>& events);

 private:
  using Shared = std::vector<std::shared_ptr<const TelemetryEvent>>;
  Shared copyFirst(std::size_t n) const;
  static std::string encodeShared(const Shared& events);

  void scheduleWrite();
  void writeFile();

  std::optional<std::filesystem::path> url_;
  mutable std::mutex mutex_;
  // Shared and immutable, so that copying the list for a write or a peek
  // under the lock copies pointers, not property tables.
  std::deque<std::shared_ptr<const TelemetryEvent>> events_;
  bool writePending_ = false;  // a write is submitted and has not yet started
  SerialQueue writer_;         // last: destroyed (and drained) first
};

}  // namespace zelto
