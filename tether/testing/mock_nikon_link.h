// tether/testing/mock_nikon_link.h: a scripted command link that answers
// like a Nikon body in vendor live view.
//
// The live-view pump runs over it unchanged. A `MockLiveViewScript` says
// how it misbehaves: busy answers while starting, ending or asking whether
// the camera is ready, busy frames, frames with chosen header and trailer
// sizes around the JPEG, truncated JPEGs, one unexpected exit from live
// view, a refused start, an unplugged camera. Every answered operation is
// recorded as an Op (code and response), oldest first. One mutex guards
// all state and is held for a whole answer, frame drawing included, so
// answers go out one at a time in the order callers took it.
//
// Frame n (counted over every image request that got past the busy-forever
// check) is a header of L bytes, byte i = (n + 7·i) mod 254 (never 0xFF,
// so never a JPEG marker), then MockJPEG::make(width, height, n), then
// `trailerBytes` zero bytes.
//
// Example:
//   MockNikonLink link;
//   link.setScript({.startBusyCount = 2});
//   link.send(PTP::Op::nikonStartLiveView, {});   // 0x2019, 0x2019, then 0x2001
//   link.opCount(PTP::Op::nikonGetLiveViewImg);
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "tether/ptp/ptp_link.h"

namespace zelto {

struct MockLiveViewScript {
  std::vector<std::int64_t> headerLengths{64};
  std::int64_t trailerBytes = 0;
  std::int64_t width = 160;
  std::int64_t height = 120;
  std::int64_t startBusyCount = 0;
  std::int64_t deviceReadyBusyCount = 0;
  std::optional<std::uint16_t> startResponse;
  std::optional<std::int64_t> busyEveryNthFrame;
  bool busyForever = false;
  std::set<std::int64_t> truncatedFrames;
  std::optional<std::int64_t> leaveLiveViewAfter;
  std::uint32_t prohibitCondition = 0;
  std::uint16_t captureWhileLiveView = 0x2001;
  std::int64_t endBusyCount = 0;
};

class MockNikonLink : public PTPLink {
 public:
  struct Op {
    std::uint16_t code = 0;
    std::uint16_t response = 0;
    bool operator==(const Op&) const = default;
  };

  MockNikonLink() = default;

  /// Replaces the script and reloads the three busy counters from it.
  void setScript(MockLiveViewScript script);
  bool liveViewOn() const;
  std::vector<Op> ops() const;
  std::size_t opCount(std::uint16_t code) const;
  void setUnplugged(bool unplugged);
  /// `captureWhileLiveView` while live view is on, else ok.
  std::uint16_t captureResponse() const;
  void record(Op op);
  /// A live-view header of `length` bytes for frame `n`: byte i = (n + 7·i) mod 254.
  static Bytes headerBytes(std::int64_t n, std::int64_t length);

  /// Throws TetherError notConnected while unplugged (nothing recorded).
  PTPReply send(std::uint16_t code, const std::vector<std::uint32_t>& params,
                const std::optional<Bytes>& out = std::nullopt) override;

 private:
  PTPReply answerLocked(std::uint16_t code, const std::vector<std::uint32_t>& params);
  PTPReply imageLocked();
  Bytes frameLocked(std::int64_t n) const;

  mutable std::mutex mutex_;
  MockLiveViewScript script_;
  bool liveViewOn_ = false;
  std::vector<Op> ops_;
  std::int64_t frameNumber_ = 0;
  std::int64_t startBusyLeft_ = 0;
  std::int64_t readyBusyLeft_ = 0;
  std::int64_t endBusyLeft_ = 0;
  bool leftLiveView_ = false;
  bool unplugged_ = false;
};

}  // namespace zelto
