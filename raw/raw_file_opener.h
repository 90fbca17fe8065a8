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
// wait their turn until their own deadline; a volume that is only slow or
// busy is never taken for one that does not answer.
// A volume is known not to answer once a caller gave up on an open of it
// that passed its own deadline under way (it had not waited its turn),
// nothing of the volume having answered since that open began. Its further
// files then fail at once, but for one tried now and then, whose caller
// waits a moment for it; once anything of the volume answers, its files are
// tried as ever. A file whose open was given up on while under way fails at
// once until that open ends, whatever the rest of its volume does: one file
// that hangs (a damaged sector, a file locked on the server) is judged
// alone, and while other files of its volume answer, the volume answers.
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
//   if (seen && seen->error == ENOENT) ...  // gone; !seen: its volume does not answer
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
  /// finish by `deadline`, or its volume does not answer (at once when that
  /// is known, but for a file tried for a moment now and then), or an
  /// earlier open of `file` that its caller gave up on still hangs (at
  /// once), or no thread is free to try.
  std::optional<Opened> open(const std::filesystem::path& file, Clock::time_point deadline);

  /// `file`'s status as `open` reads it, the file closed again at once:
  /// `fd` is always -1 and `error` is 0 when the status was read. Nullopt
  /// as for `open`: the volume did not answer by `deadline`.
  std::optional<Opened> status(const std::filesystem::path& file, Clock::time_point deadline);

  /// Runs `call` on one of the opener's threads as an open of `place`
  /// (within the bound of its volume, refused at once while the volume is
  /// known not to answer): true when it ended by `deadline`. After false it
  /// may still run, or end later, so it owns all it touches.
  bool run(const std::filesystem::path& place, std::function<void()> call, Clock::time_point deadline);
  /// Whether the volume holding `file` is known not to answer now, as
  /// against `file` alone not answering while others of its volume do:
  /// what a caller says when `open` or `status` gave nothing.
  bool volumeKnownNotToAnswer(const std::filesystem::path& file);

  /// Closes `fd` (one that `open` gave) on one of the opener's threads,
  /// within its volume's bound, without waiting for it.
  void close(int fd);

  struct State;

 private:
  RawFileOpener();
  std::optional<Opened> open(const std::filesystem::path& file, Clock::time_point deadline, std::function<void()> call);
  std::shared_ptr<State> state_;
};

}  // namespace zelto
