#include "raw/raw_file_opener.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "photo/mount_info.h"
#include "platform/fs/atomic_file.h"
#include "raw/raw_helper_wire.h"

namespace zelto {
namespace {

// Threads that may wait on unanswering volumes at once; past them, opening
// fails at once rather than add threads without end.
constexpr std::size_t kMaxThreads = 64;
// Opens of one volume under way at once. A volume that stalls holds at most
// these threads, so the files of every other volume (the local disk above
// all) still open while it does; several volumes may stall at once.
constexpr std::size_t kMaxPerVolume = 8;
// How long a read of the mount table serves: a volume mounted since is
// counted with the one that held its mount point until then.
constexpr std::chrono::seconds kMountTableLife{1};

// The caller spins this long for a file to open before it sleeps: on a
// local disk the answer comes within it, and a sleeping caller would add
// a wake-up to every request.
constexpr std::chrono::microseconds kOpenSpin{200};

// One opening: the caller and the thread meet here; whoever comes second
// (the thread with its answer, or the caller giving up) decides who closes
// the file.
struct Job {
  std::filesystem::path file;  // empty: close `closing`
  std::string volume;          // the mount point `file` lies under
  int closing = -1;
  std::mutex m;
  std::condition_variable cv;
  std::atomic<bool> done{false};
  bool abandoned = false;
  RawFileOpener::Opened opened;
};

RawFileOpener::Opened openNow(const std::filesystem::path& file) {
  RawFileOpener::Opened out;
  out.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (out.fd < 0) {
    out.error = errno;
  } else if (::fstat(out.fd, &out.status) != 0) {
    out.error = errno;
    ::close(out.fd);
    out.fd = -1;
  }
  return out;
}

// The mount point of the volume `file` lies on, from a recent read of the
// mount table (which the kernel answers without asking any volume); "" when
// the table cannot be read or the path is relative.
class VolumeOf {
 public:
  std::string operator()(const std::filesystem::path& file) {
    std::lock_guard lock(m_);
    const auto now = std::chrono::steady_clock::now();
    if (now - readAt_ >= kMountTableLife) {
      std::string text;
      try {
        text = readFile(mountTablePath());
      } catch (const std::exception&) {
        // No table: every file counts as one volume, as before it was read.
      }
      table_ = MountTable(parseMountInfo(text));
      readAt_ = now;
    }
    const Mount* mount = table_.mountHolding(standardizedPath(file.string()));
    return mount ? mount->mountPoint : std::string();
  }

 private:
  std::mutex m_;
  MountTable table_;
  std::chrono::steady_clock::time_point readAt_{};
};

}  // namespace

struct RawFileOpener::State {
  std::mutex m;
  std::condition_variable work;
  std::deque<std::shared_ptr<Job>> jobs;
  std::size_t threads = 0, idle = 0;
  // Opens under way by volume, and those that wait for one of them to end.
  std::map<std::string, std::size_t> opening;
  std::map<std::string, std::deque<std::shared_ptr<Job>>> waiting;
  VolumeOf volumeOf;

  void serve() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(m);
        ++idle;
        work.wait(lock, [&] { return !jobs.empty(); });
        --idle;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      if (job->file.empty()) {
        ::close(job->closing);
        continue;
      }
      Opened opened;
      if (!abandoned(*job)) opened = openNow(job->file);
      openEnded(*job);
      std::lock_guard lock(job->m);
      if (job->abandoned) {
        if (opened.fd >= 0) ::close(opened.fd);
        continue;
      }
      job->opened = opened;
      job->done.store(true, std::memory_order_release);
      job->cv.notify_one();
    }
  }

  static bool abandoned(Job& job) {
    std::lock_guard lock(job.m);
    return job.abandoned;
  }

  // One open of `job`'s volume has ended: the next that waits for the
  // volume goes to the threads (this one takes it when nothing comes first).
  void openEnded(const Job& job) {
    std::lock_guard lock(m);
    auto queue = waiting.find(job.volume);
    if (queue != waiting.end()) {
      jobs.push_back(std::move(queue->second.front()));
      queue->second.pop_front();
      if (queue->second.empty()) waiting.erase(queue);
      work.notify_one();
      return;
    }
    if (--opening[job.volume] == 0) opening.erase(job.volume);
  }

  // Queues `job`, behind the opens of its volume when that volume already
  // has kMaxPerVolume under way; false when every thread is busy and no more
  // may start.
  bool submit(std::shared_ptr<Job> job, const std::shared_ptr<State>& self) {
    std::lock_guard lock(m);
    const bool opens = !job->file.empty();
    if (opens && opening[job->volume] >= kMaxPerVolume) {
      // Callers that gave up on a stalled volume leave nothing behind.
      auto& queue = waiting[job->volume];
      std::erase_if(queue, [](const std::shared_ptr<Job>& j) { return abandoned(*j); });
      queue.push_back(std::move(job));
      return true;
    }
    if (idle <= jobs.size()) {
      if (threads >= kMaxThreads) {
        if (opens && opening[job->volume] == 0) opening.erase(job->volume);
        return false;
      }
      ++threads;
      std::thread([self] { self->serve(); }).detach();
    }
    if (opens) ++opening[job->volume];
    jobs.push_back(std::move(job));
    work.notify_one();
    return true;
  }
};

RawFileOpener::RawFileOpener() : state_(std::make_shared<State>()) {}

RawFileOpener& RawFileOpener::shared() {
  static auto* opener = new RawFileOpener;  // its threads may outlive every static
  return *opener;
}

std::optional<RawFileOpener::Opened> RawFileOpener::open(const std::filesystem::path& file,
                                                         Clock::time_point deadline) {
  auto job = std::make_shared<Job>();
  job->file = file;
  job->volume = state_->volumeOf(file);
  if (!state_->submit(job, state_)) return std::nullopt;
  if (RawHelperWire::spinUntil(kOpenSpin, [&] { return job->done.load(std::memory_order_acquire); })) {
    return job->opened;
  }
  std::unique_lock lock(job->m);
  if (!job->cv.wait_until(lock, deadline, [&] { return job->done.load(std::memory_order_acquire); })) {
    job->abandoned = true;
    return std::nullopt;
  }
  return job->opened;
}

void RawFileOpener::close(int fd) {
  if (fd < 0) return;
  auto job = std::make_shared<Job>();
  job->closing = fd;
  if (!state_->submit(job, state_)) ::close(fd);  // every thread waits on a volume: this one may too
}

}  // namespace zelto
