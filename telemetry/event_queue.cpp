// telemetry/event_queue.cpp
#include "telemetry/event_queue.h"

#include <cstdint>
#include <system_error>

#include "platform/fs/app_folders.h"
#include "platform/fs/atomic_file.h"

namespace zelto {
namespace {

// Loads all or nothing: events read before a bad element are discarded with it. The size limit is
// not applied here, so a longer file is taken in whole.
std::deque<std::shared_ptr<const TelemetryEvent>> loadFile(const std::filesystem::path& path) {
  std::deque<std::shared_ptr<const TelemetryEvent>> events;
  try {
    const Json j = parseJSON(readFile(path));
    if (!j.is_array()) return {};
    for (const Json& element : j) events.push_back(std::make_shared<const TelemetryEvent>(eventFromJson(element)));
  } catch (const Error&) {
    return {};  // no file, unreadable or garbled: an empty queue
  } catch (const std::exception&) {
    return {};
  }
  return events;
}

}  // namespace

std::optional<std::filesystem::path> EventQueue::defaultURL() {
  const AppFolders folders = AppFolders::fromEnvironment();
  if (folders.data.empty()) return std::nullopt;
  return folders.data / "Telemetry" / "queue.json";
}

EventQueue::EventQueue(std::optional<std::filesystem::path> url, WorkerPool& pool)
    : url_(std::move(url)), writer_(pool, "zelto.telemetry.queue", Priority::utility) {
  // No lock is needed, as no other thread can know the queue before its constructor returns.
  if (url_) events_ = loadFile(*url_);
}

EventQueue::~EventQueue() = default;

std::size_t EventQueue::count() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

// The lock is held only while pointers are copied. n is clamped to the size, so SIZE_MAX asks for
// everything.
EventQueue::Shared EventQueue::copyFirst(std::size_t n) const {
  std::lock_guard lock(mutex_);
  const std::size_t k = std::min(n, events_.size());
  return {events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(k)};
}

std::vector<TelemetryEvent> EventQueue::snapshot() const { return peek(SIZE_MAX); }

std::vector<TelemetryEvent> EventQueue::peek(std::size_t n) const {
  std::vector<TelemetryEvent> out;
  // The events themselves are copied here, after the lock has been released.
  for (const auto& e : copyFirst(n)) out.push_back(*e);
  return out;
}

void EventQueue::append(TelemetryEvent event) {
  auto shared = std::make_shared<const TelemetryEvent>(std::move(event));
  {
    std::lock_guard lock(mutex_);
    // A loaded file may exceed the limit, so one append can drop many events: 250 loaded plus one
    // new one lose the 51 oldest.
    events_.push_back(std::move(shared));
    while (events_.size() > maxQueuedEvents) events_.pop_front();
  }
  scheduleWrite();
}

void EventQueue::remove(const std::set<std::string>& ids) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(events_, [&](const auto& e) { return ids.count(e->id) != 0; });
  }
  scheduleWrite();
}

void EventQueue::clear() {
  {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  scheduleWrite();
}

void EventQueue::flush() {
  if (!url_) return;
  // Submits a write of its own even when one is already waiting, so the list is written at least
  // once after this call began.
  writer_.async([this] { writeFile(); });
  writer_.waitUntilIdle();
}

void EventQueue::scheduleWrite() {
  if (!url_) return;
  {
    std::lock_guard lock(mutex_);
    // The flag is tested and set under one lock, so of several threads changing the queue together
    // only one submits a write.
    if (writePending_) return;  // the waiting write will see this change
    writePending_ = true;
  }
  writer_.async([this] {
    {
      std::lock_guard lock(mutex_);
      // Must be cleared before `writeFile` copies the list. Cleared afterwards, a change made
      // between the copy and the clearing would find a write pending, submit none, and stay out of
      // the file until some later change.
      writePending_ = false;
    }
    writeFile();
  });
}

std::string EventQueue::encodeFile(const std::vector<TelemetryEvent>& events) {
  Shared shared;
  for (const TelemetryEvent& e : events) shared.push_back(std::make_shared<const TelemetryEvent>(e));
  return encodeShared(shared);
}

std::string EventQueue::encodeShared(const Shared& events) {
  if (events.empty()) return {};
  // Each event is encoded once; leaving the oldest out then only shortens
  // the join instead of encoding everything again.
  std::vector<std::string> pieces;
  pieces.reserve(events.size());
  // Starts with the two brackets, then counts every piece with a comma. Pieces of 10 and 20 bytes
  // give 2 + 11 + 21 - 1 = 33, the exact length of the output.
  std::size_t total = 2;
  for (const auto& e : events) {
    pieces.push_back(dumpJSON(toJson(*e, EventDateForm::wholeSeconds)));
    total += pieces.back().size() + 1;
  }
  total -= 1;  // n - 1 commas
  std::size_t first = 0;
  // Each round drops a quarter of what remains, rounded down but at least one: eight pieces lose
  // two, three lose one. The loop stops at a single piece, which is kept even if it is over the
  // limit.
  while (total > maxQueueFileBytes && pieces.size() - first >= 2) {
    const std::size_t drop = std::max<std::size_t>(1, (pieces.size() - first) / 4);
    for (std::size_t i = 0; i < drop; ++i) total -= pieces[first + i].size() + 1;
    first += drop;
  }
  std::string out;
  out.reserve(total);
  out += '[';
  for (std::size_t i = first; i < pieces.size(); ++i) {
    if (i != first) out += ',';
    out += pieces[i];
  }
  out += ']';
  return out;
}

void EventQueue::writeFile() {
  if (!url_) return;
  const Shared copy = copyFirst(SIZE_MAX);
  std::error_code ignored;
  // An empty queue is stored as no file at all; a file that is already missing is no error.
  if (copy.empty()) {
    std::filesystem::remove(*url_, ignored);
    return;
  }
  std::string bytes;
  try {
    bytes = encodeShared(copy);
  } catch (const std::exception&) {
    return;  // nothing is written rather than a partial file
  }
  // Repeated at every write, because the folder may have been deleted while the program runs. A
  // failure here shows up as a failed write below.
  std::filesystem::create_directories(url_->parent_path(), ignored);
  try {
    writeFileAtomically(*url_, bytes);
  } catch (const Error&) {
    // The events are still in memory; the next change writes again.
  }
}

}  // namespace zelto
