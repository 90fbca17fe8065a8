#include "app/shell/end_signal.h"

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zelto {

namespace {

constexpr std::array kEndSignals{SIGTERM, SIGINT, SIGHUP};
// The write end of the live EndSignal's pipe; -1 while none lives.
std::atomic<int> writeEnd{-1};

// Async-signal-safe only: the next signal gets the default action, and the
// signal's number goes to the pipe (a full pipe already holds one).
void onEndSignal(int signal) {
  const int saved = errno;
  for (int s : kEndSignals) std::signal(s, SIG_DFL);
  const int fd = writeEnd.load();
  const unsigned char number = static_cast<unsigned char>(signal);
  if (fd >= 0 && ::write(fd, &number, 1) < 0) {
    // A full pipe already holds a signal; nothing else can be done here.
  }
  errno = saved;
}

}  // namespace

EndSignal::EndSignal(std::function<void(int)> end, QObject* parent) : QObject(parent), end_(std::move(end)) {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;  // without a pipe the default actions stay
  writeEnd.store(pipe_[1]);
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &EndSignal::readSignal);
  struct sigaction action {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kEndSignals) sigaction(s, &action, nullptr);
}

EndSignal::~EndSignal() {
  for (int s : kEndSignals) std::signal(s, SIG_DFL);
  writeEnd.store(-1);
  notifier_.reset();
  for (int fd : pipe_)
    if (fd >= 0) ::close(fd);
}

void EndSignal::readSignal() {
  unsigned char number = 0;
  if (::read(pipe_[0], &number, 1) != 1) return;
  notifier_->setEnabled(false);  // the first signal alone ends in order
  if (end_) end_(number);
}

}  // namespace zelto

#include "moc_end_signal.cpp"
