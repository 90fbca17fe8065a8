// tests/support/named_pipe.h: a named pipe (FIFO) in a test's folder, where
// a photo or its sidecar should be.
//
// A reader that opens a named pipe without O_NONBLOCK waits until a writer
// comes; when the object goes it opens the pipe for reading and writing
// once, which releases such a reader (it then reads the end of the file),
// so a test that catches a fault still ends.
//
// Example:
//   NamedPipe pipe(dir.path() / "IMG_0001.xmp");
//   EXPECT_FALSE(XMPSidecar::read(dir.path() / "IMG_0001.CR2"));
#pragma once

#include <filesystem>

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

}  // namespace zelto
