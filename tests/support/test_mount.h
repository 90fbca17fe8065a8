// tests/support/test_mount.h: a real file system mounted for one test, for
// what only a real disk shows: a full one, a read-only one, an immutable
// folder.
//
// Mounting needs root; where it is refused (an ordinary user, a sandbox
// without the right), `mount` gives nothing and the test skips. The mount
// is detached when the object goes, also while files on it are open.
//
// Example:
//   auto disk = TestMount::tmpfs(dir.path() / "small", 2 << 20);
//   if (!disk) GTEST_SKIP() << "cannot mount here";
//   fillFileSystem(dir.path() / "small");
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zelto {

class TestMount {
 public:
  /// A tmpfs of `bytes` bytes at `folder` (created when missing), whose
  /// mount source is `source`: two of them with other sources stand for two
  /// shares.
  static std::unique_ptr<TestMount> tmpfs(const std::filesystem::path& folder, std::size_t bytes,
                                          const std::string& source = "zelto-test");
  /// A new ext4 file system (a UUID of its own) made in the file `image`
  /// of `bytes` bytes, attached to a loop device and mounted at `folder`.
  /// Needs mkfs.ext4 and losetup as well.
  static std::unique_ptr<TestMount> ext4(const std::filesystem::path& image, const std::filesystem::path& folder,
                                         std::size_t bytes);
  /// `folder` mounted over itself read-only: what it holds stays where it
  /// is, and nothing under it can be created, changed or removed.
  static std::unique_ptr<TestMount> readOnly(const std::filesystem::path& folder);
  ~TestMount();
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;

 private:
  explicit TestMount(std::filesystem::path at, std::string loop = {}) : at_(std::move(at)), loop_(std::move(loop)) {}
  std::filesystem::path at_;
  std::string loop_;  // the loop device to detach, if any
};

/// `real` served at `at` by bindfs, a FUSE file system whose server the
/// test can stop (every access of the mount then waits, as on a volume that
/// does not answer) or end (accesses fail). Needs bindfs and /dev/fuse;
/// nothing when they are missing or the mount did not come up. When the
/// object goes, the server is continued and ended and the mount detached.
class FuseMount {
 public:
  static std::unique_ptr<FuseMount> bindfs(const std::filesystem::path& real, const std::filesystem::path& at,
                                           const std::string& options = "");
  /// `real` served at `at` by the tests' own FUSE server, as a share whose
  /// server is slow or hangs on one file: every open answers after a delay
  /// between `fastest` and `slowest`, and the opens of a file named
  /// `neverAnswered` (in any folder) never answer (until `answerHeldFile`);
  /// everything else answers at once. Needs /dev/fuse; nothing when the
  /// mount did not come up. `mostOpensAtOnce` then tells how many opens it
  /// had under way at most, and `pathsAsked` what it was asked about.
  static std::unique_ptr<FuseMount> slow(const std::filesystem::path& real, const std::filesystem::path& at,
                                         std::chrono::milliseconds fastest, std::chrono::milliseconds slowest,
                                         const std::string& neverAnswered = "");
  /// The same with every file named in `neverAnswered` never answering
  /// (a server that holds several files, a damaged stretch of its disk).
  static std::unique_ptr<FuseMount> slow(const std::filesystem::path& real, const std::filesystem::path& at,
                                         std::chrono::milliseconds fastest, std::chrono::milliseconds slowest,
                                         const std::vector<std::string>& neverAnswered);
  /// The same as a share whose every call is slow: the opens of folders (a
  /// look at their status, a listing) wait as long as the files' do.
  static std::unique_ptr<FuseMount> crawling(const std::filesystem::path& real, const std::filesystem::path& at,
                                             std::chrono::milliseconds fastest, std::chrono::milliseconds slowest);
  /// Whether the folder syncs of a `losingUnsynced` share work, fail, or
  /// are refused as a file system that cannot sync folders refuses them.
  enum class FolderSyncs { work, failWithEIO, unsupported };
  /// `real` served at `at` by the tests' own FUSE server as a share on a
  /// disk that keeps only what was synced, as POSIX allows: a new name is
  /// durable once its folder has been synced after it was made (a new
  /// folder's name once its parent has), a file's bytes once the file has
  /// been synced. `cutPower` then takes what was not. With
  /// `FolderSyncs::failWithEIO` every folder sync answers EIO, as on a
  /// share whose disk fails; with `FolderSyncs::unsupported` EINVAL.
  /// Needs /dev/fuse; nothing when the mount did not come up.
  static std::unique_ptr<FuseMount> losingUnsynced(const std::filesystem::path& real, const std::filesystem::path& at,
                                                   FolderSyncs folderSyncs);
  /// `real` served at `at` by the tests' own FUSE server, answering at
  /// once, as a share that takes new files but refuses hard links: every
  /// link answers `linkError` (an errno; some shares answer EROFS). Needs
  /// /dev/fuse; nothing when the mount did not come up.
  static std::unique_ptr<FuseMount> refusingLinks(const std::filesystem::path& real, const std::filesystem::path& at,
                                                  int linkError);
  /// `real` served at `at` by the tests' own FUSE server, answering at
  /// once, which grants every lock asked for and finds none held: a share
  /// whose locks are each machine's own, as a second machine sees it.
  /// Needs /dev/fuse; nothing when the mount did not come up.
  static std::unique_ptr<FuseMount> grantingLocks(const std::filesystem::path& real, const std::filesystem::path& at);
  /// `real` served at `at` by the tests' own FUSE server, answering at
  /// once, which writes down every path it is asked about (`pathsAsked`):
  /// a test can then tell that the program never looked at a file. Needs
  /// /dev/fuse; nothing when the mount did not come up.
  static std::unique_ptr<FuseMount> recording(const std::filesystem::path& real, const std::filesystem::path& at);
  ~FuseMount();
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  /// SIGSTOP: every access of the mount waits from now on. Until the
  /// server goes on or ends, the volume guard watches the mount: a call
  /// that touches it on the GUI thread meanwhile fails the test.
  void stopServer();
  /// SIGCONT: the mount answers again, the accesses that waited first.
  void continueServer();
  /// For a `slow` server: the files that never answered answer from now
  /// on, the opens that waited for them first (SIGUSR1).
  void answerHeldFile();
  /// SIGKILL: accesses of the mount fail from now on (ENOTCONN).
  void endServer();
  /// True while a thread of the server waits in a request of its own: it
  /// took an access of the mount and waits on what it serves from (another
  /// mount whose server is stopped). The access can no longer be cut short.
  bool serverWaits() const;
  /// Of a slow share: the most opens its server had under way at once
  /// since it started (0 before the first, and for a bindfs mount).
  int mostOpensAtOnce() const;
  /// Of a `losingUnsynced` share: the power cut. Every name not yet
  /// durable goes from the real folder (a folder with all it holds), and
  /// every file whose bytes were not synced is emptied; returns how many
  /// items were lost, or -1 when the server did not say within the wait.
  int cutPower();
  /// Of a recording or a slow share: each path its server was asked about
  /// since it started (looked up, its status read, opened, listed), within
  /// the share ("/IMG_0001.dng"), in the order asked, repeats kept; empty
  /// for another share.
  std::vector<std::string> pathsAsked() const;

 private:
  // Starts `argv` (a server that stays in the foreground) and waits until
  // its file system is mounted at `at`.
  static std::unique_ptr<FuseMount> serve(const std::vector<std::string>& argv, const std::filesystem::path& at);
  static std::unique_ptr<FuseMount> slow(const std::filesystem::path& real, const std::filesystem::path& at,
                                         std::chrono::milliseconds fastest, std::chrono::milliseconds slowest,
                                         const std::vector<std::string>& neverAnswered,
                                         const std::vector<std::string>& options);
  FuseMount(std::filesystem::path at, int server) : at_(std::move(at)), server_(server) {}
  /// Ends the volume guard's watch of the mount, failing the test when it
  /// found calls touching it during the watch.
  void unwatch();
  std::filesystem::path at_;
  int server_ = -1;
  bool watched_ = false;
  int guardFindings_ = 0;  // the guard's findings as the watch began
  std::filesystem::path report_;  // where a slow share's server counts its opens
  std::filesystem::path cutReport_;  // where a losingUnsynced share's server counts what a cut lost
  std::filesystem::path log_;     // where a recording share's server writes the paths asked
};

/// `folder` marked immutable (chattr +i) for one test: nothing can be
/// created, renamed or removed in it, though the files it holds can still
/// be written. Needs root and a file system that keeps the flag (ext4 does);
/// nothing where either is missing. The flag goes with the object.
class ImmutableFolder {
 public:
  static std::unique_ptr<ImmutableFolder> mark(const std::filesystem::path& folder);
  ~ImmutableFolder();
  ImmutableFolder(const ImmutableFolder&) = delete;
  ImmutableFolder& operator=(const ImmutableFolder&) = delete;

 private:
  explicit ImmutableFolder(std::filesystem::path at) : at_(std::move(at)) {}
  std::filesystem::path at_;
};

/// Writes a file named "filler" in `folder` until its file system has no
/// byte left.
void fillFileSystem(const std::filesystem::path& folder);

}  // namespace zelto
