// catalog/db/file_answers.h: when a thread's database files last answered.
//
// Opening a catalog on a share waits on several files one after another
// (the catalog, its write-ahead log, its index), each open and read taking
// as long as the share's server takes. A caller that watches such an open
// from another thread tells a share that is only slow (each call answers,
// after a while) from a file that does not answer (one call never returns)
// by the time since the last answer, not since the open began.
//
// Every file connection of `Database` goes through SQLite's own file layer
// wrapped by this one: each call that returns (an open, a read, a write, a
// sync, a lock, a look at the index) notes the time in the `FileAnswers` the
// calling thread has set with `Noted`, if any, and in nothing otherwise.
//
// Example:
//   auto answers = std::make_shared<FileAnswers>();
//   // on the opening thread:
//   FileAnswers::Noted noted(*answers);
//   Database db(path, Database::OpenMode::readWrite);
//   // on the watching thread:
//   if (Clock::now() - answers->last() > limit) ...  // no answer for that long
#pragma once

#include <atomic>
#include <chrono>

namespace zelto {

class FileAnswers {
 public:
  using Clock = std::chrono::steady_clock;

  /// While it lives, the answers of the database files of the thread that
  /// made it are noted in `answers` (which must outlive it).
  class Noted {
   public:
    explicit Noted(FileAnswers& answers);
    ~Noted();
    Noted(const Noted&) = delete;
    Noted& operator=(const Noted&) = delete;

   private:
    FileAnswers* previous_;
  };

  /// The time of the last answer noted; the time of its making before any.
  Clock::time_point last() const { return Clock::time_point(Clock::duration(last_.load())); }

  /// Notes an answer now in the calling thread's `FileAnswers`, if it has one.
  static void noteAnswer();

  /// The name of SQLite's file layer that notes the answers, registered on
  /// the first call.
  static const char* vfsName();

 private:
  std::atomic<Clock::rep> last_{Clock::now().time_since_epoch().count()};
};

}  // namespace zelto
