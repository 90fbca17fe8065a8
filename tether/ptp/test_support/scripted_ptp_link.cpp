#include "tether/ptp/test_support/scripted_ptp_link.h"

namespace zelto {

PTPReply ScriptedPTPLink::send(std::uint16_t code, const std::vector<std::uint32_t>& params,
                               const std::optional<Bytes>& out) {
  Call call{code, params, out};
  Answer fallback;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    auto it = queues_.find(code);
    if (it != queues_.end() && !it->second.empty()) {
      PTPReply r = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
      return r;
    }
    fallback = fallback_;
  }
  if (fallback) return fallback(call);
  return reply(0x2001);
}

void ScriptedPTPLink::queue(std::uint16_t code, std::vector<PTPReply> replies) {
  std::lock_guard lock(mutex_);
  queues_[code] = std::deque<PTPReply>(replies.begin(), replies.end());
}

void ScriptedPTPLink::setFallback(Answer fallback) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(fallback);
}

std::vector<ScriptedPTPLink::Call> ScriptedPTPLink::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::uint16_t> ScriptedPTPLink::codes() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint16_t> out;
  for (const Call& c : calls_) out.push_back(c.code);
  return out;
}

std::size_t ScriptedPTPLink::count(std::uint16_t code) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const Call& c : calls_) n += c.code == code;
  return n;
}

}  // namespace zelto
