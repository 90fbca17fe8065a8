/*
 * Makes a FIFO and a link to /dev/zero and times a reader of each on its own thread; opening and
 * closing the FIFO frees a reader blocked there.
 */
#include "tests/support/named_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/support/wait_limits.h"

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

// pipe_ is declared before names_, so its path is already set when names_ copies it.
SpecialFiles::SpecialFiles(const std::filesystem::path& folder, const std::string& extension)
    : pipe_(folder / ("pipe" + extension)), names_{pipe_.path(), folder / ("zero" + extension)} {
  std::filesystem::create_symlink("/dev/zero", names_[1]);
}

bool SpecialFiles::readsEndAtOnce(const std::function<void(const std::filesystem::path&)>& read) const {
  bool all = true;
  for (const auto& name : names_) {
    SCOPED_TRACE(name.filename().string());
    auto reading = std::async(std::launch::async, [&] { read(name); });
    const bool ended = reading.wait_for(testing_support::kWaitLimit) == std::future_status::ready;
    // Must come before `reading` leaves scope: the destructor of a std::async future waits for its
    // thread, and would hang on a reader still blocked in opening the pipe.
    if (!ended) pipe_.release();
    EXPECT_TRUE(ended) << "a reader waited on " << name.filename().string();
    all = all && ended;
  }
  return all;
}

}  // namespace zelto
