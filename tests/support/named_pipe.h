// tests/support/named_pipe.h: a named pipe (FIFO) in a test's folder, where
// a photo or its sidecar should be.
//
// A reader that opens a named pipe without O_NONBLOCK waits until a writer
// comes; when the object goes it opens the pipe for reading and writing
// once, which releases such a reader (it then reads the end of the file),
// so a test that catches a fault still ends.
//
// `SpecialFiles` are the names a reader of a photo must refuse without
// waiting: a named pipe and a symbolic link to /dev/zero.
//
// Example:
//   NamedPipe pipe(dir.path() / "IMG_0001.xmp");
//   EXPECT_FALSE(XMPSidecar::read(dir.path() / "IMG_0001.CR2"));
//
//   const SpecialFiles special(dir.path(), ".cr2");
//   EXPECT_TRUE(special.readsEndAtOnce([](const auto& photo) { EXPECT_THROW(read(photo), Error); }));
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zelto {

class NamedPipe {
 public:
  /// Makes the pipe at `path`; throws std::system_error when it cannot.
  explicit NamedPipe(std::filesystem::path path);
  ~NamedPipe();
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// Releases whoever waits in opening the pipe now, as the destructor does.
  void release() const;

 private:
  std::filesystem::path path_;
};

/// "pipe" + `extension` (a named pipe) and "zero" + `extension` (a link to
/// /dev/zero) in `folder`.
class SpecialFiles {
 public:
  SpecialFiles(const std::filesystem::path& folder, const std::string& extension);

  const std::vector<std::filesystem::path>& names() const { return names_; }
  /// Runs `read` on each name, on a thread of its own, and says whether
  /// every read ended within the tests' wait limit. A read still waiting on
  /// the pipe is let go, so a test that catches the fault ends.
  bool readsEndAtOnce(const std::function<void(const std::filesystem::path&)>& read) const;

 private:
  NamedPipe pipe_;
  std::vector<std::filesystem::path> names_;
};

}  // namespace zelto
