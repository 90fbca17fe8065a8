// tether/ptp/test_support/scripted_ptp_link.h: a PTPLink that plays a script.
//
// Stands in for a camera behind any command link in the tests of the PTP
// operations and of live view. Answers come, per operation code, from a
// queue of replies (the last one repeats), or else from a fallback
// function, which may also throw to play a broken link; unscripted
// operations answer ok. Every call is recorded.
//
// Example:
//   ScriptedPTPLink link;
//   link.queue(PTP::Op::initiateCapture, {ScriptedPTPLink::reply(0x2019), ScriptedPTPLink::reply(0x2001)});
//   link.send(PTP::Op::initiateCapture, {0, 0});   // 0x2019, then 0x2001 for ever
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "tether/ptp/ptp_link.h"

namespace zelto {

class ScriptedPTPLink : public PTPLink {
 public:
  struct Call {
    std::uint16_t code = 0;
    std::vector<std::uint32_t> params;
    std::optional<Bytes> out;
  };
  using Answer = std::function<PTPReply(const Call&)>;

  ScriptedPTPLink() = default;
  explicit ScriptedPTPLink(Answer fallback) : fallback_(std::move(fallback)) {}

  PTPReply send(std::uint16_t code, const std::vector<std::uint32_t>& params,
                const std::optional<Bytes>& out = std::nullopt) override;

  void queue(std::uint16_t code, std::vector<PTPReply> replies);
  void setFallback(Answer fallback);
  std::vector<Call> calls() const;
  std::vector<std::uint16_t> codes() const;
  std::size_t count(std::uint16_t code) const;

  static PTPReply reply(std::uint16_t code, std::optional<Bytes> data = std::nullopt) {
    return PTPReply{code, std::move(data), {}};
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint16_t, std::deque<PTPReply>> queues_;
  Answer fallback_;
  std::vector<Call> calls_;
};

}  // namespace zelto
