/*
 * Runs the damage checks on one worker thread that takes copies from a queue and files each answer
 * by item id. The worker and the callers of results wait on the same condition variable, so every
 * change wakes all of them.
 */
#include "ingest/copy_check.h"

namespace zelto {

CopyCheck::CopyCheck(DamageOf damageOf, std::shared_ptr<SessionBox> box)
    : damageOf_(std::move(damageOf)), box_(std::move(box)) {
  if (damageOf_) thread_ = std::thread([this] { run(); });
}

CopyCheck::~CopyCheck() {
  {
    std::lock_guard lock(m_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CopyCheck::add(std::int64_t id, std::filesystem::path file) {
  if (!damageOf_) return;
  {
    std::lock_guard lock(m_);
    if (!asked_.insert(id).second) return;
    queue_.emplace_back(id, std::move(file));
  }
  changed_.notify_all();
}

std::map<std::int64_t, std::optional<std::string>> CopyCheck::results() {
  std::unique_lock lock(m_);
  // checking_ covers the copy that has left the queue but has no answer yet; an empty queue alone
  // would let results return too early.
  changed_.wait(lock, [&] { return (queue_.empty() && !checking_) || !thread_.joinable(); });
  return answers_;
}

void CopyCheck::run() {
  std::unique_lock lock(m_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    if (closing_) return;
    auto [id, file] = std::move(queue_.front());
    queue_.pop_front();
    if (box_ && box_->isCancelled()) {
      changed_.notify_all();
      continue;
    }
    checking_ = true;
    // The lock is released for the slow check, so add does not block meanwhile.
    lock.unlock();
    std::optional<std::string> why;
    try {
      why = damageOf_(file);
    } catch (const std::exception& e) {
      why = e.what();  // a check that fails leaves the photo on the card, saying why
    }
    lock.lock();
    checking_ = false;
    answers_[id] = std::move(why);
    changed_.notify_all();
  }
}

}  // namespace zelto
