#include "raw/raw_file_opener.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "photo/mount_info.h"
#include "platform/fs/atomic_file.h"
#include "raw/raw_helper_wire.h"

namespace zelto {
namespace {

using Clock = RawFileOpener::Clock;

// Threads that may wait on unanswering volumes at once; past them, opening
// fails at once rather than add threads without end.
constexpr std::size_t kMaxThreads = 64;
// Opens and closes of one volume under way at once. A volume that stalls
// holds a few threads, so the files of every other volume (the local disk
// above all) still open while it does; several volumes may stall at once.
// Past kSteadyPerVolume more start only while the volume answers (one of
// its opens or closes returned within kStallGrace), up to kMaxPerVolume: a
// slow share serves as many callers at once as read photos, while one that
// stalls keeps kSteadyPerVolume threads but for those that began with the
// first.
constexpr std::size_t kSteadyPerVolume = RawFileOpener::steadyOpensPerVolume;
constexpr std::size_t kMaxPerVolume = 16;
// A caller that gives up on an open under way for less than this tells
// nothing of its file or volume (it chose a short deadline); one that gave
// it this long does.
constexpr std::chrono::seconds kStallGrace{1};
// While a volume is known not to answer, one file at a time is tried: its
// caller waits this long at most for it (a volume that answers again, or
// one where only some file hangs, answers within it), and meanwhile the
// volume's other files fail at once.
constexpr std::chrono::seconds kTrialWait{1};
// A try still under way after this long (it hangs as well) no longer keeps
// another file from being tried.
constexpr std::chrono::seconds kTrialLife{5};
// How often a file waiting its turn looks whether its volume is known not
// to answer.
constexpr std::chrono::milliseconds kStallLook{200};
// How long a read of the mount table serves when nothing tells of a
// change: a volume mounted since is counted with the one that held its
// mount point until then.
constexpr std::chrono::seconds kMountTableLife{1};

// The caller spins this long for a file to open before it sleeps: on a
// local disk the answer comes within it, and a sleeping caller would add
// a wake-up to every request.
constexpr std::chrono::microseconds kOpenSpin{200};

// One opening or closing. For an opening the caller and the thread meet
// here; whoever comes second (the thread with its answer, or the caller
// giving up) decides who closes the file.
struct Job {
  std::filesystem::path file;  // empty: close `closing`
  // Done in place of opening `file` when set (a look at the volume other
  // than an open: its free space, its folders).
  std::function<void()> call;
  std::string volume;          // the mount point `file` lies under
  int closing = -1;
  // The fields below up to `m` are guarded by the state's mutex.
  // It waited for its volume's turn: giving up on it tells nothing.
  bool queued = false;
  // A file tried while its volume is known not to answer.
  bool trial = false;
  // Its caller gave up on it while under way, long enough to tell that its
  // file does not answer: the file fails at once until it ends.
  bool heldFile = false;
  // When it went to the threads; none while it waits for its volume's turn.
  std::optional<Clock::time_point> startedAt;
  // When the open or close itself returned.
  Clock::time_point endedAt{};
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

RawFileOpener::Opened callNow(const std::function<void()>& call) {
  call();
  return {};
}

// The mount point of the volume `file` lies on, from a recent read of the
// mount table (which the kernel answers without asking any volume); "" when
// the table cannot be read or the path is relative.
class VolumeOf {
 public:
  std::string operator()(const std::filesystem::path& file) {
    std::lock_guard lock(m_);
    const auto now = std::chrono::steady_clock::now();
    if (now - readAt_ >= kMountTableLife || changed()) {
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
  // True when the kernel says a volume was mounted or unmounted since the
  // last look (it flags its table so to poll); a table that is a plain
  // file never says so, and is read again once its life is over.
  bool changed() {
    if (!watched_) {
      watched_ = true;
      watch_ = ::open(mountTablePath(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    }
    pollfd p{watch_, POLLPRI, 0};
    return watch_ >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
  }

  std::mutex m_;
  bool watched_ = false;
  int watch_ = -1;
  MountTable table_;
  std::chrono::steady_clock::time_point readAt_{};
};

// What one volume has under way, and what waits for it.
struct Volume {
  std::size_t underWay = 0;
  Clock::time_point progress{};  // when one of them last returned, or the first began
  // When a caller last gave up on an opening that passed its own deadline
  // under way, none of the volume's openings or closes having returned
  // since it began: later than `progress` while the volume is known not to
  // answer.
  Clock::time_point gaveUp{};
  // When the latest file tried while the volume is known not to answer
  // went to the threads.
  std::optional<Clock::time_point> trialAt;
  // The files whose openings were given up on and are still under way,
  // with how many: they do not answer, whatever the rest of the volume does.
  std::map<std::string, std::size_t> heldFiles;
  std::deque<std::shared_ptr<Job>> waiting;
};

}  // namespace

struct RawFileOpener::State {
  enum class Taken { started, tried, queued, refused };

  std::mutex m;
  std::condition_variable work;
  std::deque<std::shared_ptr<Job>> jobs;
  std::size_t threads = 0, idle = 0;
  std::map<std::string, Volume> volumes;
  // The volume of each descriptor handed out, for its closing.
  std::map<int, std::string> volumeOfFd;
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
        job->endedAt = Clock::now();
      } else {
        runOpen(*job);
      }
      ended(*job);
    }
  }

  void runOpen(Job& job) {
    Opened opened;
    const bool asked = !abandoned(job);
    if (asked) opened = job.call ? callNow(job.call) : openNow(job.file);
    bool handed = false;
    {
      std::lock_guard lock(m);
      // The volume answered: recorded before the caller hears of it, so
      // that nothing the caller asks next is taken for older than this.
      if (asked) job.endedAt = Clock::now();
      if (auto v = volumes.find(job.volume); asked && v != volumes.end())
        v->second.progress = std::max(v->second.progress, job.endedAt);
      std::lock_guard jobLock(job.m);
      if (!job.abandoned) {
        if (opened.fd >= 0) volumeOfFd[opened.fd] = job.volume;
        job.opened = opened;
        job.done.store(true, std::memory_order_release);
        job.cv.notify_one();
        handed = true;
      }
    }
    if (!handed && opened.fd >= 0) ::close(opened.fd);  // the caller has gone
  }

  static bool abandoned(Job& job) {
    std::lock_guard lock(job.m);
    return job.abandoned;
  }

  // A caller gave up on one of the volume's openings that passed its own
  // deadline under way, and nothing of the volume has returned since it
  // began: the volume does not answer. Openings that waited their turn are
  // no evidence, however many there are.
  static bool knownSilent(const Volume& v) { return v.underWay > 0 && v.gaveUp > v.progress; }

  // Whether a file may be tried on a volume known not to answer: no other
  // try is under way, or the last one has hung for its life.
  static bool mayTry(const Volume& v, Clock::time_point now) {
    return v.underWay < kSteadyPerVolume && (!v.trialAt || now - *v.trialAt >= kTrialLife);
  }

  // Whether one more opening or closing of `v` may go under way now.
  static bool hasRoom(const Volume& v, Clock::time_point now) {
    return v.underWay < kSteadyPerVolume ||
           (v.underWay < kMaxPerVolume && !knownSilent(v) && now - v.progress < kStallGrace);
  }

  // One opening or closing of `job`'s volume has ended: the next that waits
  // for the volume goes to the threads (this one takes it when nothing
  // comes first).
  void ended(const Job& job) {
    std::lock_guard lock(m);
    auto v = volumes.find(job.volume);
    if (v == volumes.end()) return;
    v->second.progress = std::max(v->second.progress, job.endedAt);
    if (job.trial && v->second.trialAt == job.startedAt) v->second.trialAt.reset();
    if (job.heldFile) {
      auto held = v->second.heldFiles.find(job.file.string());
      if (held != v->second.heldFiles.end() && --held->second == 0) v->second.heldFiles.erase(held);
    }
    auto& queue = v->second.waiting;
    // Openings whose callers gave up are dropped on the way.
    while (!queue.empty() && !queue.front()->file.empty() && abandoned(*queue.front())) queue.pop_front();
    if (!queue.empty()) {
      queue.front()->startedAt = v->second.progress;
      jobs.push_back(std::move(queue.front()));
      queue.pop_front();
      work.notify_one();
      return;
    }
    if (--v->second.underWay == 0) volumes.erase(v);
  }

  // Queues `job`, behind those of its volume when the volume has no room
  // for it (`hasRoom`). An opening is refused at once when an earlier
  // opening of its file was given up on and still hangs, when its volume is
  // known not to answer (but for one file tried now and then), or when
  // every thread is busy and no more may start; a closing never is (it
  // waits for a thread instead).
  Taken submit(std::shared_ptr<Job> job, const std::shared_ptr<State>& self) {
    std::lock_guard lock(m);
    const bool opens = !job->file.empty();
    const auto now = Clock::now();
    Volume& v = volumes[job->volume];
    if (opens && v.heldFiles.contains(job->file.string())) return Taken::refused;
    if (opens && knownSilent(v)) {
      // A file tried now and then finds the volume answering again, and a
      // volume where only some file hangs answering all along.
      if (!mayTry(v, now)) return Taken::refused;
      job->trial = true;
      if (!start(std::move(job), v, self, now)) return Taken::refused;
      v.trialAt = now;
      return Taken::tried;
    }
    if (!hasRoom(v, now)) {
      // Callers that gave up on a busy volume leave nothing behind.
      std::erase_if(v.waiting, [](const std::shared_ptr<Job>& j) { return !j->file.empty() && abandoned(*j); });
      job->queued = true;
      v.waiting.push_back(std::move(job));
      return Taken::queued;
    }
    return start(std::move(job), v, self, now) ? Taken::started : Taken::refused;
  }

  // Hands `job` of volume `v` to the threads, starting one when none is
  // idle; false for an opening when no more may start (`v` is gone then if
  // it had nothing else under way). Called with `m` held.
  bool start(std::shared_ptr<Job> job, Volume& v, const std::shared_ptr<State>& self, Clock::time_point now) {
    if (idle <= jobs.size()) {
      if (threads < kMaxThreads) {
        ++threads;
        std::thread([self] { self->serve(); }).detach();
      } else if (!job->file.empty()) {
        if (v.underWay == 0) volumes.erase(job->volume);
        return false;
      }
    }
    if (v.underWay++ == 0) v.progress = now;
    job->startedAt = now;
    jobs.push_back(std::move(job));
    work.notify_one();
    return true;
  }

  // The caller of `job` gave up waiting. An opening under way for
  // kStallGrace or more (or a file tried on a silent volume) tells that
  // its file does not answer: the file fails at once until the opening
  // ends. When it went to the threads at once, so that it passed its own
  // deadline under way, and nothing else of its volume returned since it
  // began, the volume is known not to answer until something of it does.
  // A caller that gives up sooner, or on an opening that waited its turn
  // behind others of the volume, tells nothing of the volume.
  void gaveUpOn(Job& job) {
    std::lock_guard lock(m);
    auto v = volumes.find(job.volume);
    if (v == volumes.end() || !job.startedAt || job.done.load(std::memory_order_acquire)) return;
    const auto now = Clock::now();
    if (now - *job.startedAt < kStallGrace && !job.trial) return;
    job.heldFile = true;
    ++v->second.heldFiles[job.file.string()];
    if (!job.queued && v->second.progress <= *job.startedAt) v->second.gaveUp = now;
  }

  // True when `job` still waits for its volume and that volume is known
  // not to answer: it is taken out of the queue and fails.
  bool dropIfSilent(const std::shared_ptr<Job>& job) {
    std::lock_guard lock(m);
    auto v = volumes.find(job->volume);
    if (v == volumes.end() || !knownSilent(v->second)) return false;
    auto& queue = v->second.waiting;
    const auto it = std::find(queue.begin(), queue.end(), job);
    if (it == queue.end()) return false;
    queue.erase(it);
    return true;
  }

  std::string takeVolumeOf(int fd) {
    std::lock_guard lock(m);
    auto it = volumeOfFd.find(fd);
    if (it == volumeOfFd.end()) return {};
    std::string volume = std::move(it->second);
    volumeOfFd.erase(it);
    return volume;
  }
};

RawFileOpener::RawFileOpener() : state_(std::make_shared<State>()) {}

RawFileOpener& RawFileOpener::shared() {
  static auto* opener = new RawFileOpener;  // its threads may outlive every static
  return *opener;
}

std::optional<RawFileOpener::Opened> RawFileOpener::open(const std::filesystem::path& file,
                                                         Clock::time_point deadline) {
  return open(file, deadline, {});
}

bool RawFileOpener::run(const std::filesystem::path& place, std::function<void()> call, Clock::time_point deadline) {
  return open(place, deadline, std::move(call)).has_value();
}

std::optional<RawFileOpener::Opened> RawFileOpener::open(const std::filesystem::path& file, Clock::time_point deadline,
                                                         std::function<void()> call) {
  auto job = std::make_shared<Job>();
  job->file = file;
  job->call = std::move(call);
  job->volume = state_->volumeOf(file);
  const State::Taken taken = state_->submit(job, state_);
  if (taken == State::Taken::refused) return std::nullopt;
  const auto done = [&] { return job->done.load(std::memory_order_acquire); };
  if (taken != State::Taken::queued && RawHelperWire::spinUntil(kOpenSpin, done)) return job->opened;
  // A file tried on a volume known not to answer is waited for a moment only.
  if (taken == State::Taken::tried) deadline = std::min(deadline, Clock::now() + kTrialWait);
  for (;;) {
    // A file waiting for its volume's turn looks now and then whether the
    // volume is known not to answer.
    const auto until = taken == State::Taken::queued ? std::min(deadline, Clock::now() + kStallLook) : deadline;
    bool gaveUp = false;
    {
      std::unique_lock lock(job->m);
      if (job->cv.wait_until(lock, until, done)) return job->opened;
      if (Clock::now() >= deadline) job->abandoned = gaveUp = true;
    }
    if (gaveUp) {
      state_->gaveUpOn(*job);
      return std::nullopt;
    }
    if (state_->dropIfSilent(job)) return std::nullopt;
  }
}

std::optional<RawFileOpener::Opened> RawFileOpener::status(const std::filesystem::path& file,
                                                           Clock::time_point deadline) {
  std::optional<Opened> seen = open(file, deadline);
  if (seen && seen->fd >= 0) {
    close(seen->fd);
    seen->fd = -1;
  }
  return seen;
}

bool RawFileOpener::volumeKnownNotToAnswer(const std::filesystem::path& file) {
  const std::string volume = state_->volumeOf(file);
  std::lock_guard lock(state_->m);
  const auto v = state_->volumes.find(volume);
  return v != state_->volumes.end() && State::knownSilent(v->second);
}

void RawFileOpener::close(int fd) {
  if (fd < 0) return;
  auto job = std::make_shared<Job>();
  job->closing = fd;
  job->volume = state_->takeVolumeOf(fd);
  state_->submit(job, state_);
}

}  // namespace zelto
