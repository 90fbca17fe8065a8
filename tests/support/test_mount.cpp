#include "tests/support/test_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace zelto {

namespace fs = std::filesystem;

std::unique_ptr<TestMount> TestMount::tmpfs(const fs::path& folder, std::size_t bytes) {
  fs::create_directories(folder);
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("zelto-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) return nullptr;
  return std::unique_ptr<TestMount>(new TestMount(folder));
}

std::unique_ptr<TestMount> TestMount::readOnly(const fs::path& folder) {
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return nullptr;
  std::unique_ptr<TestMount> bound(new TestMount(folder));
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) return nullptr;
  return bound;
}

TestMount::~TestMount() { ::umount2(at_.c_str(), MNT_DETACH); }

void fillFileSystem(const fs::path& folder) {
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::vector<char> block(64 * 1024, '\0');
  for (std::size_t size = block.size(); size > 0;) {
    const ssize_t n = ::write(fd, block.data(), size);
    if (n < 0 && errno == ENOSPC) {
      size /= 2;  // the last blocks go in smaller pieces
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  ::close(fd);
}

}  // namespace zelto
