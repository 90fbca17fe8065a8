#include "tests/support/named_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zelto {

NamedPipe::NamedPipe(std::filesystem::path path) : path_(std::move(path)) {
  if (::mkfifo(path_.c_str(), 0644) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
}

NamedPipe::~NamedPipe() { release(); }

void NamedPipe::release() const {
  // O_RDWR never waits on Linux, and a writer's arrival and departure end
  // a blocked reader's open and then its read.
  const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

}  // namespace zelto
