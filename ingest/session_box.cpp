/*
 * Each request stores its flag and copies the session pointer under one lock, then calls the
 * session through that copy, which keeps it alive even if it is detached meanwhile. The flags
 * outlast a detach and apply to the next session.
 */
#include "ingest/session_box.h"

namespace zelto {

void SessionBox::cancel() {
  std::shared_ptr<IngestSession> current;
  {
    std::lock_guard lock(m_);
    cancelled_ = true;
    current = current_;
  }
  if (current) current->cancel();
}

void SessionBox::setPaused(bool paused) {
  std::lock_guard order(apply_);
  std::shared_ptr<IngestSession> current;
  {
    std::lock_guard lock(m_);
    paused_ = paused;
    current = current_;
  }
  if (!current) return;
  if (paused) {
    current->pause();
  } else {
    current->resume();
  }
}

void SessionBox::attach(std::shared_ptr<IngestSession> session) {
  std::lock_guard order(apply_);
  bool cancelled = false, paused = false;
  {
    std::lock_guard lock(m_);
    // Stored in the same locked step that reads the flags, so a concurrent cancel is either seen
    // here or finds this session.
    current_ = session;
    cancelled = cancelled_;
    paused = paused_;
  }
  if (!session) return;
  if (cancelled) {
    session->cancel();
  } else if (paused) {
    session->pause();
  }
}

void SessionBox::detach() {
  std::lock_guard lock(m_);
  current_.reset();
}

bool SessionBox::isCancelled() const {
  std::lock_guard lock(m_);
  return cancelled_;
}

bool SessionBox::isPaused() const {
  std::lock_guard lock(m_);
  return paused_;
}

}  // namespace zelto
