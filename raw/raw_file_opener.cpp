#include "raw/raw_file_opener.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "raw/raw_helper_wire.h"

namespace zelto {
namespace {

// Threads that may wait on unanswering volumes at once; past them, opening
// fails at once rather than add threads without end.
constexpr std::size_t kMaxThreads = 32;

// The caller spins this long for a file to open before it sleeps: on a
// local disk the answer comes within it, and a sleeping caller would add
// a wake-up to every request.
constexpr std::chrono::microseconds kOpenSpin{200};

// One opening: the caller and the thread meet here; whoever comes second
// (the thread with its answer, or the caller giving up) decides who closes
// the file.
struct Job {
  std::filesystem::path file;  // empty: close `closing`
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

}  // namespace

struct RawFileOpener::State {
  std::mutex m;
  std::condition_variable work;
  std::deque<std::shared_ptr<Job>> jobs;
  std::size_t threads = 0, idle = 0;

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
      Opened opened = openNow(job->file);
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

  // Queues `job`; false when every thread is busy and no more may start.
  bool submit(std::shared_ptr<Job> job, const std::shared_ptr<State>& self) {
    std::lock_guard lock(m);
    if (idle <= jobs.size()) {
      if (threads >= kMaxThreads) return false;
      ++threads;
      std::thread([self] { self->serve(); }).detach();
    }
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
