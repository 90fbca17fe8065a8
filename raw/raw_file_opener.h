// raw/raw_file_opener.h: opening and closing the files the RAW helpers read,
// on threads of their own, so that a caller waits on a volume that does not
// answer (a stopped FUSE file system, a network share whose server is gone)
// no longer than it chooses.
//
// Opening a file and reading its status can block in the kernel for as long
// as the file system's server takes, and closing it can too (it is flushed).
// Such a wait cannot be cut short from within the process, so it happens on
// one of the opener's threads: the caller waits for the answer until its
// deadline and then goes on; the thread finishes when the volume answers
// (closing the file it opened if the caller has gone). A thread is started
// when every one is busy, up to a bound, and kept for the next files. Each
// volume (mount) has a bound of its own for its opens and closes together,
// well below the whole: one that stalls holds a few threads, while the
// files of every other volume still open. Past its bound a volume's files
// wait their turn, and a caller's patience counts from its open's turn (a
// thread beginning it), not from its look: a wait behind the files of a
// volume that answers, however slowly, never ends in no answer. An open
// whose caller gave up leaves its place to the next file (it holds only its
// thread, within the volume's bound of threads), and a wait for a turn is
// never evidence against a volume: one that is only slow or busy is never
// taken for one that does not answer.
// A caller may stop waiting at its deadline; the open goes on, and when it
// answers the file is answering: the next look at its status has that
// answer at once, and `whenLateAnswer` tells of it as it comes. A new look
// at a file whose open is under way or waits its turn waits for that same
// open, whoever started it, so that a file that hangs holds one thread
// however often it is looked at. Only evidence that
// outlasts any one caller's patience is a verdict: a file does not answer
// once an open of it given up on has hung for several times the longest
// look (its further looks then fail at once), whatever the rest of its
// volume does; a volume does not answer once such an open has hung that
// long with nothing of the volume answering since it began, or the opens
// of several of its files given up on all hang with nothing answering
// since, and every other open asked of it before them has had its turn and
// its caller's patience (on a busy machine the files that hang may be given
// up on before any other has been tried). Its further files then fail at once, but for some tried for a
// moment (one now and then; each one while the volume was never seen
// answering or only its files that hang tell against it, so that no file
// is refused untried); once anything of the volume answers, its files are
// tried as ever.
// Closes are queued the same way and never done on the caller's thread.
// Other looks at a volume that may wait as long (its free space, a listing
// of its top folder) go through `run`, under the same bound and verdict.
//
// Example:
//   auto opened = RawFileOpener::shared().open(path, Clock::now() + 5s);
//   if (!opened) ...  // the volume did not answer within 5 s
//   else if (opened->fd < 0) ...  // opened->error: errno of open or fstat
//   RawFileOpener::shared().close(opened->fd);
//   auto seen = RawFileOpener::shared().status(path, Clock::now() + 2s);
//   if (seen && seen->error == ENOENT) ...  // gone; !seen: no answer within 2 s
//   auto judged = RawFileOpener::shared().statusOrVerdict(path);
//   if (!judged && RawFileOpener::shared().volumeKnownNotToAnswer(path)) ...  // the share, not the file
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace zelto {

class RawFileOpener {
 public:
  using Clock = std::chrono::steady_clock;

  /// Opens and closes of one volume that go ahead at once however the
  /// volume fares: a caller that looks at many files of a volume side by
  /// side looks at no more at a time, so that none of its looks waits its
  /// turn behind another of its own.
  static constexpr std::size_t steadyOpensPerVolume = 8;

  struct Opened {
    int fd = -1;       // read-only, close-on-exec; -1 when it failed
    int error = 0;     // errno of open or fstat when fd is -1
    struct stat status {};
  };

  /// The process's opener (its threads live as long as the process).
  static RawFileOpener& shared();

  /// `file` opened read-only and its status, or nullopt when that did not
  /// finish by `deadline` (for an open that waited its turn, within as long
  /// after its turn, the wait for the turn at most seconds), or its volume
  /// does not answer (at once when that
  /// is known, but for a file tried for a moment), or `file` is known not
  /// to answer (at once), or no thread is free to try. While an open of
  /// `file` is under way or waits its turn (another caller's, or one given
  /// up on), this waits for that one; giving up on it tells something of
  /// the file only after a second or more of this caller's own wait.
  std::optional<Opened> open(const std::filesystem::path& file, Clock::time_point deadline);

  /// `file`'s status as `open` reads it, the file closed again at once:
  /// `fd` is always -1 and `error` is 0 when the status was read. Nullopt
  /// as for `open`: the volume did not answer by `deadline`. The answer of
  /// an open of `file` given up on serves for a few seconds after it came.
  std::optional<Opened> status(const std::filesystem::path& file, Clock::time_point deadline);

  /// Runs `call` on one of the opener's threads as an open of `place`
  /// (within the bound of its volume, refused at once while the volume is
  /// known not to answer): true when it ended by `deadline`. After false it
  /// may still run, or end later, so it owns all it touches.
  bool run(const std::filesystem::path& place, std::function<void()> call, Clock::time_point deadline);
  /// `file`'s status as `status` reads it, looked at again past each look's
  /// deadline until it answers or a verdict comes that the file or its
  /// volume does not answer (nullopt then): for a caller that tells its
  /// user which. A verdict comes within seconds of the first look given up
  /// on (at once when it is known), so the wait is bounded.
  std::optional<Opened> statusOrVerdict(const std::filesystem::path& file);
  /// `file` opened as `open` opens it, looked at again as `statusOrVerdict`
  /// looks until it answers or a verdict comes (nullopt then): for a caller
  /// that must read the file but not wait on it for ever.
  std::optional<Opened> openOrVerdict(const std::filesystem::path& file);

  /// Whether the volume holding `file` is known not to answer now, as
  /// against `file` alone not answering while others of its volume do:
  /// what a caller says when `open` or `status` gave nothing.
  bool volumeKnownNotToAnswer(const std::filesystem::path& file);
  /// Whether `file` or its volume is known not to answer now.
  bool knownNotToAnswer(const std::filesystem::path& file);

  /// Calls `told` (on one of the opener's threads, which it must not hold)
  /// with each file whose open answered after a caller gave up on it,
  /// as the answer comes, for as long as the value returned is kept.
  [[nodiscard]] std::shared_ptr<void> whenLateAnswer(std::function<void(const std::filesystem::path&)> told);

  /// Closes `fd` (one that `open` gave) on one of the opener's threads,
  /// within its volume's bound, without waiting for it.
  void close(int fd);

  struct State;

 private:
  RawFileOpener();
  std::optional<Opened> open(const std::filesystem::path& file, Clock::time_point deadline, std::function<void()> call);
  // `look` (a status or an open, by its deadline) again until it answers or a verdict comes.
  std::optional<Opened> untilVerdict(const std::filesystem::path& file,
                                     const std::function<std::optional<Opened>(Clock::time_point)>& look);
  std::shared_ptr<State> state_;
};

}  // namespace zelto
