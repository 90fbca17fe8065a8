/*
 * Appends bytes through a descriptor opened for each call, going on after short writes and
 * reporting failure as false.
 */
#include "platform/fs/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zelto {

bool appendToFile(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too: retrying a write that makes no progress could loop forever.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close.
  const bool closed = ::close(fd) == 0;
  return done == bytes.size() && closed;
}

}  // namespace zelto
