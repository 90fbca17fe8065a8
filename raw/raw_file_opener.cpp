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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "photo/mount_info.h"
#include "platform/fs/atomic_file.h"
#include "raw/raw_helper_wire.h"

namespace zelto {
namespace {

using Clock = RawFileOpener::Clock;

// Threads that may wait on unanswering volumes at once; past them, opening
// fails at once rather than add threads without end.
constexpr std::size_t kMaxThreads = 64;
// Opens and closes of one volume whose callers wait for them, under way at
// once. Past kSteadyPerVolume more start only while the volume answers (one
// of its opens or closes returned within kStallGrace), up to kMaxPerVolume:
// a slow share serves as many callers at once as read photos. An open its
// caller gave up on leaves its place to the next file.
constexpr std::size_t kSteadyPerVolume = RawFileOpener::steadyOpensPerVolume;
constexpr std::size_t kMaxPerVolume = 16;
// Threads one volume may hold, with the opens given up on that still hang
// on it: a volume that stalls holds no more, so that the files of every
// other volume (the local disk above all) still open while it does, and
// several volumes may stall at once.
constexpr std::size_t kThreadsPerVolume = 16;
// A caller that gives up on an open under way for less than this tells
// nothing of its file or volume (it chose a short deadline); one that gave
// it this long does.
constexpr std::chrono::seconds kStallGrace{1};
// Evidence that outlasts the patience of any one look at a file (its
// callers wait 1 to 3 s): an open given up on and still under way this long
// tells that its file does not answer, and one with nothing of its volume
// answering since it began that its volume does not.
constexpr std::chrono::seconds kSilentSpan{10};
// Opens of this many files given up on and still under way, nothing of
// their volume having answered since the first began, tell as much of the
// volume at once, but for one try: its further files are tried for a moment
// each (a volume where only those files hang answers them). Only once the
// opens asked of the volume before that evidence was complete have had
// their turn and their callers' patience: on a busy machine the files
// that hang may be given up on before the others have been tried.
constexpr std::size_t kSilentFiles = 4;
// While a volume is known not to answer, a file is tried now and then: its
// caller waits this long at most for it (a volume that answers again, or
// one where only some files hang, answers within it), and meanwhile the
// volume's other files fail at once.
constexpr std::chrono::seconds kTrialWait{1};
// A try still under way after this long (it hangs as well) no longer keeps
// another file from being tried.
constexpr std::chrono::seconds kTrialLife{5};
// How long the answer of an open given up on serves the next looks at its
// file's status: the look that follows it (its cell asking again) has it at
// once, not after another open as slow as the first.
constexpr std::chrono::seconds kLateAnswerLife{10};
// The patience of each look of `statusOrVerdict`, which looks again until
// the file answers or a verdict comes.
constexpr std::chrono::seconds kLookPatience{2};
// How often a caller waiting for an open looks whether a verdict came.
constexpr std::chrono::milliseconds kStallLook{200};
// The longest a caller waits for its open's turn past its own deadline: its
// patience counts from the turn, and a volume whose queue does not move
// within this long has given it a verdict, or hangs where none can come.
constexpr std::chrono::seconds kTurnWait = kSilentSpan;
// How long a read of the mount table serves when nothing tells of a
// change: a volume mounted since is counted with the one that held its
// mount point until then.
constexpr std::chrono::seconds kMountTableLife{1};

// The caller spins this long for a file to open before it sleeps: on a
// local disk the answer comes within it, and a sleeping caller would add
// a wake-up to every request.
constexpr std::chrono::microseconds kOpenSpin{200};

// One opening or closing. Its callers and the thread meet here: the thread
// hands its answer to the callers still waiting, and closes the file when
// none is.
struct Job {
  std::filesystem::path file;  // empty: close `closing`
  // Done in place of opening `file` when set (a look at the volume other
  // than an open: its free space, its folders).
  std::function<void()> call;
  std::string volume;          // the mount point `file` lies under
  int closing = -1;
  // The fields below up to `m` are guarded by the state's mutex.
  // A file tried while its volume is known not to answer.
  bool trial = false;
  // It holds one of its volume's places (its callers wait for it); given
  // up on, it holds only a thread.
  bool hasPlace = false;
  // A caller gave up on it while under way, long enough to tell something
  // of its file: it stands for its file until it ends.
  bool givenUp = false;
  // When it was asked for.
  Clock::time_point askedAt{};
  // When it went to the threads; none while it waits for its volume's turn.
  std::optional<Clock::time_point> startedAt;
  // When a thread began the open itself: its turn. Only what happened
  // since tells of the file and its volume.
  std::optional<Clock::time_point> begunAt;
  // When it came to stand for its file (`givenUp`).
  Clock::time_point givenUpAt{};
  // When the open or close itself returned.
  Clock::time_point endedAt{};
  // The fields below are guarded by `m`.
  std::mutex m;
  std::condition_variable cv;
  std::atomic<bool> done{false};
  // Its callers had all gone when a thread came to it, which then did not
  // open the file: no later look may wait for it.
  bool skipped = false;
  int callers = 1;        // callers waiting for it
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
  std::size_t underWay = 0;  // on the threads, whether waited for or given up on
  std::size_t places = 0;    // of those, the ones whose callers wait
  // When one of its opens or closes last returned.
  std::optional<Clock::time_point> answeredAt;
  // When the latest file tried while the volume is known not to answer
  // went to the threads.
  std::optional<Clock::time_point> trialAt;
  // The files whose opens were given up on and are still under way, each
  // with that open: the evidence against the file and its volume.
  std::map<std::string, std::shared_ptr<Job>> heldFiles;
  // Each file with an open under way or waiting its turn: a new look at
  // the file waits for that open rather than start one more beside it (a
  // file that hangs would otherwise hold a thread for each of its looks).
  std::map<std::string, std::shared_ptr<Job>> openingFiles;
  std::deque<std::shared_ptr<Job>> waiting;
};

// The answer of an open given up on, and when it came.
struct LateAnswer {
  RawFileOpener::Opened opened;  // fd -1
  Clock::time_point at;
};

}  // namespace

struct RawFileOpener::State : std::enable_shared_from_this<RawFileOpener::State> {
  enum class Taken { started, tried, joined, queued, refused };

  std::mutex m;
  std::condition_variable work;
  std::deque<std::shared_ptr<Job>> jobs;
  std::size_t threads = 0, idle = 0;
  std::map<std::string, Volume> volumes;
  // The volumes seen answering since the process began.
  std::set<std::string> answered;
  std::map<std::string, LateAnswer> lateAnswers;
  // The volume of each descriptor handed out, for its closing.
  std::map<int, std::string> volumeOfFd;
  std::vector<std::weak_ptr<std::function<void(const std::filesystem::path&)>>> lateListeners;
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
        std::lock_guard lock(m);
        job->endedAt = Clock::now();
        answeredBy(*job);
      } else {
        runOpen(*job);
      }
      ended(*job);
    }
  }

  // Something of `job`'s volume returned. Called with `m` held.
  void answeredBy(const Job& job) {
    answered.insert(job.volume);
    if (auto v = volumes.find(job.volume); v != volumes.end())
      v->second.answeredAt = std::max(v->second.answeredAt.value_or(job.endedAt), job.endedAt);
  }

  void runOpen(Job& job) {
    Opened opened;
    const bool asked = begin(job);
    if (asked) opened = job.call ? callNow(job.call) : openNow(job.file);
    bool handed = false, late = false;
    {
      std::lock_guard lock(m);
      // The volume answered: recorded before the callers hear of it, so
      // that nothing they ask next is taken for older than this.
      if (asked) {
        job.endedAt = Clock::now();
        answeredBy(job);
      }
      late = asked && job.givenUp && !job.call;
      if (late) lateAnswers[job.file.string()] = {{-1, opened.error, opened.status}, job.endedAt};
      if (auto v = volumes.find(job.volume); v != volumes.end()) dropOpening(v->second, job);
      std::lock_guard jobLock(job.m);
      handed = job.callers > 0;
      if (handed && opened.fd >= 0) volumeOfFd[opened.fd] = job.volume;
      job.opened = opened;
      job.done.store(true, std::memory_order_release);
      job.cv.notify_all();
    }
    if (!handed && opened.fd >= 0) ::close(opened.fd);  // its callers have gone
    if (late) tellLateAnswer(job.file);
  }

  void tellLateAnswer(const std::filesystem::path& file) {
    std::vector<std::shared_ptr<std::function<void(const std::filesystem::path&)>>> listeners;
    {
      std::lock_guard lock(m);
      std::erase_if(lateListeners, [](const auto& l) { return l.expired(); });
      for (const auto& l : lateListeners)
        if (auto listener = l.lock()) listeners.push_back(std::move(listener));
    }
    for (const auto& listener : listeners) (*listener)(file);
  }

  // The key of `job` among its volume's held files: a run is never joined
  // by a look at its place, though it tells of its volume as an open does.
  static std::string heldKey(const Job& job) { return (job.call ? "\n" : "") + job.file.string(); }

  static bool waitedFor(Job& job) {
    std::lock_guard lock(job.m);
    return job.callers > 0 || job.givenUp;
  }

  // The thread that came to `job`: whether anyone still waits for it, and
  // from when its open goes on; when no one waits, it is skipped for good
  // (a look that comes later starts an open of its own).
  bool begin(Job& job) {
    std::lock_guard lock(m);
    std::lock_guard jobLock(job.m);
    job.skipped = job.callers == 0 && !job.givenUp;
    if (!job.skipped) job.begunAt = Clock::now();
    return !job.skipped;
  }

  // `job` no longer stands for its file's open under way. Called with `m` held.
  static void dropOpening(Volume& v, const Job& job) {
    if (job.file.empty() || job.call) return;
    const auto found = v.openingFiles.find(job.file.string());
    if (found != v.openingFiles.end() && found->second.get() == &job) v.openingFiles.erase(found);
  }

  // Adds a caller to the open of `file` under way or waiting its turn, if
  // there is one that will still answer. Called with `m` held.
  static std::shared_ptr<Job> joinOpening(Volume& v, const std::string& file) {
    const auto found = v.openingFiles.find(file);
    if (found == v.openingFiles.end()) return nullptr;
    Job& job = *found->second;
    std::lock_guard jobLock(job.m);
    // Done, skipped, or waiting its turn with every caller gone (it is
    // dropped from the queue): it will not answer another look.
    if (job.done.load(std::memory_order_acquire) || job.skipped || (!job.startedAt && job.callers == 0))
      return nullptr;
    ++job.callers;
    return found->second;
  }

  // Opens given up on that hang with nothing of the volume having answered
  // since they began: what tells that a volume does not answer.
  static std::vector<const Job*> unansweredSince(const Volume& v) {
    std::vector<const Job*> out;
    for (const auto& [file, job] : v.heldFiles)
      if (job->begunAt && (!v.answeredAt || *v.answeredAt <= *job->begunAt)) out.push_back(job.get());
    return out;
  }

  // The volume does not answer: an open given up on has hung for
  // kSilentSpan with nothing of the volume answering since it began.
  // Opens that waited their turn are no evidence, however many there are.
  static bool silent(const Volume& v, Clock::time_point now) {
    const auto since = unansweredSince(v);
    return std::any_of(since.begin(), since.end(), [&](const Job* j) { return now - *j->begunAt >= kSilentSpan; });
  }

  // The opens of kSilentFiles files given up on hang with nothing of the
  // volume answering since, and every other open asked of it before the
  // last of those was given up on has had its turn and its callers'
  // patience: none of them answered either.
  static bool silentFiles(const Volume& v) {
    auto since = unansweredSince(v);
    if (since.size() < kSilentFiles) return false;
    std::nth_element(since.begin(), since.begin() + (kSilentFiles - 1), since.end(),
                     [](const Job* a, const Job* b) { return a->givenUpAt < b->givenUpAt; });
    const Clock::time_point complete = since[kSilentFiles - 1]->givenUpAt;
    return std::none_of(v.openingFiles.begin(), v.openingFiles.end(), [&](const auto& opening) {
      Job& job = *opening.second;
      return !job.givenUp && job.askedAt < complete && !job.done.load(std::memory_order_acquire) && waitedFor(job);
    });
  }

  // The volume is taken for one that does not answer: `silent` or `silentFiles`.
  static bool knownSilent(const Volume& v, Clock::time_point now) { return silentFiles(v) || silent(v, now); }

  // Whether `file`'s open, given up on, has hung for kSilentSpan: the file
  // does not answer, whatever the rest of its volume does.
  static bool fileSilent(const Volume& v, const std::string& file, Clock::time_point now) {
    const auto held = v.heldFiles.find(file);
    return held != v.heldFiles.end() && held->second->begunAt && now - *held->second->begunAt >= kSilentSpan;
  }

  bool volumeSilent(const std::string& volume, bool taken) {
    std::lock_guard lock(m);
    const auto v = volumes.find(volume);
    return v != volumes.end() && (taken ? knownSilent(v->second, Clock::now()) : silent(v->second, Clock::now()));
  }

  bool judged(const std::string& volume, const std::string& file) {
    std::lock_guard lock(m);
    const auto v = volumes.find(volume);
    const auto now = Clock::now();
    return v != volumes.end() && (knownSilent(v->second, now) || fileSilent(v->second, file, now));
  }

  // Whether a file may be tried on a volume known not to answer: within its
  // bound, one at a time (or once the last try has hung for its life), but
  // side by side while the volume was never seen answering or is only
  // taken for silent by the files that hang (those files may be all it was
  // asked for), so that no file is refused untried.
  bool mayTry(const Volume& v, const std::string& volume, Clock::time_point now) const {
    if (!hasRoom(v, now)) return false;
    if (!answered.contains(volume) || !silent(v, now)) return true;
    return !v.trialAt || now - *v.trialAt >= kTrialLife;
  }

  // Whether one more opening or closing of `v` may go under way now.
  static bool hasRoom(const Volume& v, Clock::time_point now) {
    if (v.underWay >= kThreadsPerVolume) return false;
    return v.places < kSteadyPerVolume ||
           (v.places < kMaxPerVolume && !knownSilent(v, now) && v.answeredAt && now - *v.answeredAt < kStallGrace);
  }

  // One opening or closing of `job`'s volume has ended: the next that waits
  // for the volume goes to the threads while it has room.
  void ended(Job& job) {
    std::lock_guard lock(m);
    auto v = volumes.find(job.volume);
    if (v == volumes.end()) return;
    if (job.trial && v->second.trialAt == job.startedAt) v->second.trialAt.reset();
    if (auto held = v->second.heldFiles.find(heldKey(job));
        !job.file.empty() && held != v->second.heldFiles.end() && held->second.get() == &job)
      v->second.heldFiles.erase(held);
    if (job.hasPlace) {
      job.hasPlace = false;
      --v->second.places;
    }
    --v->second.underWay;
    startWaiting(v->second, Clock::now(), 1);
    if (v->second.underWay == 0 && v->second.waiting.empty()) volumes.erase(v);
  }

  // The files waiting for `v` go to the threads while it has room; those
  // whose callers gave up are dropped on the way. `freeing` threads are
  // about to take the next job. Called with `m` held.
  void startWaiting(Volume& v, Clock::time_point now, std::size_t freeing = 0) {
    auto& queue = v.waiting;
    while (!queue.empty() && hasRoom(v, now)) {
      std::shared_ptr<Job> next = std::move(queue.front());
      queue.pop_front();
      if (!next->file.empty() && !waitedFor(*next)) {
        dropOpening(v, *next);
        continue;
      }
      place(std::move(next), v, now, freeing);
    }
  }

  // Queues `job`, behind those of its volume when the volume has no room
  // for it (`hasRoom`). A file with an open under way or waiting its turn
  // waits for that open (`job` becomes it), or is refused at once when an
  // open of it given up on has hung for kSilentSpan. An opening is refused at
  // once when its volume is known not to answer (but for the files tried,
  // `mayTry`), or when every thread is busy and no more may start; a
  // closing never is (it waits for a thread instead).
  Taken submit(std::shared_ptr<Job>& job) {
    std::lock_guard lock(m);
    const bool opens = !job->file.empty();
    const auto now = Clock::now();
    job->askedAt = now;
    Volume& v = volumes[job->volume];
    if (opens) {
      if (!job->call) {
        // An open given up on stays among the file's opens until it ends.
        if (fileSilent(v, job->file.string(), now)) return Taken::refused;
        if (auto opening = joinOpening(v, job->file.string())) {
          job = std::move(opening);
          return Taken::joined;
        }
      }
      if (knownSilent(v, now)) {
        if (!mayTry(v, job->volume, now)) return forget(v, job->volume);
        job->trial = true;
        if (!start(job, v, now)) return Taken::refused;
        v.trialAt = now;
        opening(v, job);
        return Taken::tried;
      }
    }
    if (!hasRoom(v, now)) {
      // Callers that gave up on a busy volume leave nothing behind.
      std::erase_if(v.waiting, [&](const std::shared_ptr<Job>& j) {
        const bool gone = !j->file.empty() && !waitedFor(*j);
        if (gone) dropOpening(v, *j);
        return gone;
      });
      v.waiting.push_back(job);
      if (opens) opening(v, job);
      return Taken::queued;
    }
    if (!start(job, v, now)) return Taken::refused;
    if (opens) opening(v, job);
    return Taken::started;
  }

  // `job` stands for its file's open until it ends. Called with `m` held.
  static void opening(Volume& v, const std::shared_ptr<Job>& job) {
    if (!job->call) v.openingFiles[job->file.string()] = job;
  }

  // `v` goes when it has nothing under way or waiting. Called with `m` held.
  Taken forget(const Volume& v, const std::string& volume) {
    if (v.underWay == 0 && v.waiting.empty()) volumes.erase(volume);
    return Taken::refused;
  }

  // Hands `job` of volume `v` to the threads, starting one when none is
  // idle; false for an opening when no more may start (`v` is gone then if
  // it had nothing else). Called with `m` held.
  bool start(const std::shared_ptr<Job>& job, Volume& v, Clock::time_point now) {
    if (idle <= jobs.size() && threads >= kMaxThreads && !job->file.empty()) {
      forget(v, job->volume);
      return false;
    }
    place(job, v, now);
    return true;
  }

  // Hands `job` to the threads, starting one when none is idle nor among
  // the `freeing` about to take the next job: a file placed as another's
  // caller gives up (whose thread still waits in the volume) has a thread
  // to open it. Called with `m` held.
  void place(std::shared_ptr<Job> job, Volume& v, Clock::time_point now, std::size_t freeing = 0) {
    ++v.underWay;
    ++v.places;
    job->hasPlace = true;
    job->startedAt = now;
    jobs.push_back(std::move(job));
    if (idle + freeing < jobs.size() && threads < kMaxThreads) {
      ++threads;
      std::thread([self = shared_from_this()] { self->serve(); }).detach();
    }
    work.notify_one();
  }

  // A caller of `job`, waiting since `lookedAt`, stops waiting for it:
  // false when the answer came first (the caller takes it). The last caller
  // to go leaves the job's place to the next file. A caller that waited
  // kStallGrace or more on the opening under way (or on a file tried on a
  // silent volume) makes it stand for its file until it ends: it is
  // evidence against its volume while nothing of the volume answers. A
  // caller that gives up sooner tells nothing, whether it started the
  // opening or joined one under way, and nor does one whose opening waited
  // its turn, in its volume's queue or for a thread to take it.
  bool gaveUpOn(const std::shared_ptr<Job>& shared, Clock::time_point lookedAt) {
    Job& job = *shared;
    std::lock_guard lock(m);
    bool last = false;
    {
      std::lock_guard jobLock(job.m);
      if (job.done.load(std::memory_order_acquire)) return false;
      last = --job.callers == 0;
    }
    auto v = volumes.find(job.volume);
    if (v == volumes.end()) return true;
    const auto now = Clock::now();
    if (!job.startedAt) {  // it waited its turn: it is dropped from the queue
      if (!last) return true;
      dropOpening(v->second, job);
      std::erase_if(v->second.waiting, [&](const std::shared_ptr<Job>& j) { return j.get() == &job; });
      forget(v->second, job.volume);
      return true;
    }
    if (last && job.hasPlace) {
      job.hasPlace = false;
      --v->second.places;
    }
    if (!job.givenUp && !job.file.empty() && job.begunAt &&
        (job.trial || now - std::max(lookedAt, *job.begunAt) >= kStallGrace)) {
      auto& held = v->second.heldFiles[heldKey(job)];
      if (!held) {
        job.givenUp = true;
        job.givenUpAt = now;
        held = shared;
      }
    }
    if (last) startWaiting(v->second, now);
    return true;
  }

  // When a caller of `job` that looked at `lookedAt`, willing to wait until
  // `deadline`, stops waiting: its patience counts from the open's turn
  // (when a thread began it). Until that comes it waits past its deadline,
  // up to kTurnWait, while the turn can come: it holds a place, or places
  // of its volume are held by opens whose callers wait (each answers or is
  // given up on, and leaves its place to the next), not only by threads of
  // opens given up on that hang.
  Clock::time_point due(const Job& job, Clock::time_point lookedAt, Clock::time_point deadline) {
    std::lock_guard lock(m);
    if (job.begunAt) return std::max(deadline, *job.begunAt + (deadline - lookedAt));
    const auto v = volumes.find(job.volume);
    const bool turnComes = job.startedAt || (v != volumes.end() && v->second.places > 0);
    return turnComes ? std::max(deadline, lookedAt + kTurnWait) : deadline;
  }

  std::optional<Opened> lateAnswer(const std::string& file) {
    std::lock_guard lock(m);
    const auto now = Clock::now();
    std::erase_if(lateAnswers, [&](const auto& a) { return now - a.second.at >= kLateAnswerLife; });
    const auto found = lateAnswers.find(file);
    if (found == lateAnswers.end()) return std::nullopt;
    return found->second.opened;
  }

  // The answer of `job` for one of its callers: the last of them to take
  // it has its descriptor, each one before it a copy, made while the
  // descriptor is still the job's (no caller has it yet to close).
  Opened take(Job& job) {
    Opened opened;
    {
      std::lock_guard lock(job.m);
      opened = job.opened;
      if (--job.callers == 0 || opened.fd < 0) return opened;
      opened.fd = ::fcntl(opened.fd, F_DUPFD_CLOEXEC, 0);
      if (opened.fd < 0) {
        opened.error = errno;
        return opened;
      }
    }
    std::lock_guard lock(m);
    volumeOfFd[opened.fd] = job.volume;
    return opened;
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
  const auto lookedAt = Clock::now();
  auto job = std::make_shared<Job>();
  job->file = file;
  job->call = std::move(call);
  job->volume = state_->volumeOf(file);
  const std::string volume = job->volume;
  const State::Taken taken = state_->submit(job);
  if (taken == State::Taken::refused) return std::nullopt;
  const auto done = [&] { return job->done.load(std::memory_order_acquire); };
  if (taken != State::Taken::queued && RawHelperWire::spinUntil(kOpenSpin, done)) return state_->take(*job);
  // A file tried on a volume known not to answer is waited for a moment only.
  if (taken == State::Taken::tried) deadline = std::min(deadline, Clock::now() + kTrialWait);
  for (;;) {
    // The caller looks now and then whether a verdict came: its volume is
    // known not to answer (for a file waiting its turn, taken for so), or
    // the open it waits for with others stands for a file that does not.
    // A wait for the open's turn is not counted against the caller's patience.
    const auto until = std::min(state_->due(*job, lookedAt, deadline), Clock::now() + kStallLook);
    {
      std::unique_lock lock(job->m);
      if (job->cv.wait_until(lock, until, done)) {
        lock.unlock();
        return state_->take(*job);
      }
    }
    const bool late = Clock::now() >= state_->due(*job, lookedAt, deadline);
    if (!late) {
      if (taken == State::Taken::tried) continue;
      const bool judged = taken == State::Taken::joined ? state_->judged(volume, file.string())
                                                        : state_->volumeSilent(volume, taken == State::Taken::queued);
      if (!judged) continue;
    }
    if (state_->gaveUpOn(job, lookedAt)) return std::nullopt;
    return state_->take(*job);  // the answer came meanwhile
  }
}

std::optional<RawFileOpener::Opened> RawFileOpener::status(const std::filesystem::path& file,
                                                           Clock::time_point deadline) {
  if (auto late = state_->lateAnswer(file.string())) return late;
  std::optional<Opened> seen = open(file, deadline);
  if (seen && seen->fd >= 0) {
    close(seen->fd);
    seen->fd = -1;
  }
  return seen;
}

std::optional<RawFileOpener::Opened> RawFileOpener::statusOrVerdict(const std::filesystem::path& file) {
  return untilVerdict(file, [&](Clock::time_point deadline) { return status(file, deadline); });
}

std::optional<RawFileOpener::Opened> RawFileOpener::openOrVerdict(const std::filesystem::path& file) {
  return untilVerdict(file, [&](Clock::time_point deadline) { return open(file, deadline); });
}

std::optional<RawFileOpener::Opened> RawFileOpener::untilVerdict(
    const std::filesystem::path& file, const std::function<std::optional<Opened>(Clock::time_point)>& look) {
  // A verdict comes within kSilentSpan of the first look given up on.
  const auto until = Clock::now() + kSilentSpan + 2 * kLookPatience;
  for (;;) {
    const auto asked = Clock::now();
    const auto deadline = std::min(until, asked + kLookPatience);
    if (auto seen = look(deadline)) return seen;
    if (Clock::now() >= until || knownNotToAnswer(file)) return std::nullopt;
    // Refused without a try (no thread free): looked at again in a moment.
    if (Clock::now() < deadline) std::this_thread::sleep_until(std::min(deadline, Clock::now() + kStallLook));
  }
}

bool RawFileOpener::volumeKnownNotToAnswer(const std::filesystem::path& file) {
  return state_->volumeSilent(state_->volumeOf(file), true);
}

bool RawFileOpener::knownNotToAnswer(const std::filesystem::path& file) {
  return state_->judged(state_->volumeOf(file), file.string());
}

std::shared_ptr<void> RawFileOpener::whenLateAnswer(std::function<void(const std::filesystem::path&)> told) {
  auto listener = std::make_shared<std::function<void(const std::filesystem::path&)>>(std::move(told));
  std::lock_guard lock(state_->m);
  state_->lateListeners.push_back(listener);
  return listener;
}

void RawFileOpener::close(int fd) {
  if (fd < 0) return;
  auto job = std::make_shared<Job>();
  job->closing = fd;
  job->volume = state_->takeVolumeOf(fd);
  state_->submit(job);
}

}  // namespace zelto
