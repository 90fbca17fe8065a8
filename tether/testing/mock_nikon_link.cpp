/*
 * Answers PTP operations from a script and a little state: whether live view is on, a frame number
 * and three busy countdowns. Under the mutex, send() checks for unplugging, lets answerLocked()
 * choose the reply, then logs it. Image requests go on to imageLocked(), which decides whether a
 * frame is due, and frameLocked(), which builds its bytes. Methods ending in Locked expect the
 * caller to hold the mutex and must not take it again.
 */
#include "tether/testing/mock_nikon_link.h"

#include <algorithm>
#include <thread>

#include "tether/core/tether_error.h"
#include "tether/ptp/ptp.h"
#include "tether/testing/mock_jpeg.h"

namespace zelto {

void MockNikonLink::setScript(MockLiveViewScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
  // Only the countdowns restart here. Live view, the frame number, the log and the record of the
  // scripted exit carry over from the previous script.
  startBusyLeft_ = script_.startBusyCount;
  readyBusyLeft_ = script_.deviceReadyBusyCount;
  endBusyLeft_ = script_.endBusyCount;
}

bool MockNikonLink::liveViewOn() const {
  std::lock_guard lock(mutex_);
  return liveViewOn_;
}

std::vector<MockNikonLink::Op> MockNikonLink::ops() const {
  std::lock_guard lock(mutex_);
  return ops_;
}

std::size_t MockNikonLink::opCount(std::uint16_t code) const {
  // ops() takes the non-recursive mutex itself, so this method must not hold it; the count runs on
  // a copy.
  const auto all = ops();
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [code](const Op& o) { return o.code == code; }));
}

void MockNikonLink::setUnplugged(bool unplugged) {
  std::lock_guard lock(mutex_);
  unplugged_ = unplugged;
}

std::uint16_t MockNikonLink::captureResponse() const {
  std::lock_guard lock(mutex_);
  return liveViewOn_ ? script_.captureWhileLiveView : PTP::Response::ok;
}

// Adds an entry that did not pass through send() to the same log, so opCount() counts it too.
void MockNikonLink::record(Op op) {
  std::lock_guard lock(mutex_);
  ops_.push_back(op);
}

PTPReply MockNikonLink::send(std::uint16_t code, const std::vector<std::uint32_t>& params,
                             const std::optional<Bytes>&) {
  std::this_thread::yield();
  std::lock_guard lock(mutex_);
  // Thrown before answerLocked() runs, so a failed send uses up no busy answer and no frame
  // number.
  if (unplugged_) throw TetherError::notConnected();
  PTPReply reply = answerLocked(code, params);
  ops_.push_back({code, reply.code});
  return reply;
}

PTPReply MockNikonLink::answerLocked(std::uint16_t code, const std::vector<std::uint32_t>& params) {
  namespace Op = PTP::Op;
  namespace Prop = PTP::Prop;
  namespace Response = PTP::Response;
  // Uses up one busy answer per call: with left = 2 the results are busy, busy, then `otherwise`.
  // Zero or a negative count is never busy.
  const auto busyOr = [](std::int64_t& left, std::uint16_t otherwise) {
    if (left <= 0) return otherwise;
    --left;
    return Response::deviceBusy;
  };
  switch (code) {
    case Op::nikonDeviceReady:
      return {busyOr(readyBusyLeft_, Response::ok), std::nullopt, {}};
    case Op::nikonStartLiveView: {
      // A scripted response wins over the countdown and leaves both the countdown and liveViewOn_
      // untouched, whatever its code.
      if (script_.startResponse) return {*script_.startResponse, std::nullopt, {}};
      const std::uint16_t r = busyOr(startBusyLeft_, Response::ok);
      if (r == Response::ok) liveViewOn_ = true;
      return {r, std::nullopt, {}};
    }
    case Op::nikonEndLiveView: {
      // Checked before the on/off state, so pending busy answers are given even when live view is
      // off.
      if (endBusyLeft_ > 0) return {busyOr(endBusyLeft_, Response::ok), std::nullopt, {}};
      if (!liveViewOn_) return {Response::nikonNotLiveView, std::nullopt, {}};
      liveViewOn_ = false;
      return {Response::ok, std::nullopt, {}};
    }
    case Op::nikonGetLiveViewImg:
      return imageLocked();
    case Op::getDevicePropValue: {
      if (params.empty()) return {Response::invalidDevicePropValue, std::nullopt, {}};
      if (params[0] == Prop::nikonLiveViewProhibit) {
        Bytes data;
        appendLE32(data, script_.prohibitCondition);
        return {Response::ok, std::move(data), {}};
      }
      if (params[0] == Prop::nikonLiveViewStatus)
        return {Response::ok, Bytes{static_cast<std::uint8_t>(liveViewOn_ ? 1 : 0)}, {}};
      return {Response::invalidDevicePropValue, std::nullopt, {}};
    }
    default:
      return {Response::operationNotSupported, std::nullopt, {}};
  }
}

PTPReply MockNikonLink::imageLocked() {
  using PTP::Response::deviceBusy;
  if (!liveViewOn_) return {PTP::Response::nikonNotLiveView, std::nullopt, {}};
  if (script_.busyForever) return {deviceBusy, std::nullopt, {}};
  // Numbers start at 1 and are taken only past the two checks above. The exit and busy answers
  // below still use one up.
  const std::int64_t n = ++frameNumber_;
  // With a limit of 5, request 6 ends live view. leftLiveView_ then stays set, so after a restart
  // the link does not leave again.
  if (script_.leaveLiveViewAfter && n > *script_.leaveLiveViewAfter && !leftLiveView_) {
    leftLiveView_ = true;
    liveViewOn_ = false;
    return {PTP::Response::nikonNotLiveView, std::nullopt, {}};
  }
  // The >= 1 test keeps a zero out of the modulo and makes negative values mean never busy.
  if (script_.busyEveryNthFrame && *script_.busyEveryNthFrame >= 1 && n % *script_.busyEveryNthFrame == 0)
    return {deviceBusy, std::nullopt, {}};
  return {PTP::Response::ok, frameLocked(n), {}};
}

Bytes MockNikonLink::headerBytes(std::int64_t n, std::int64_t length) {
  Bytes header;
  for (std::int64_t i = 0; i < length; ++i) header.push_back(static_cast<std::uint8_t>((n + 7 * i) % 254));
  return header;
}

Bytes MockNikonLink::frameLocked(std::int64_t n) const {
  const auto& lengths = script_.headerLengths;
  // Lengths repeat in turn, with n - 1 because frames count from 1: for {64, 128, 0}, frame 4 gets
  // 64 again.
  const std::int64_t headerLength =
      lengths.empty() ? 0 : lengths[static_cast<std::size_t>((n - 1) % static_cast<std::int64_t>(lengths.size()))];
  Bytes frame = headerBytes(n, headerLength);
  Bytes jpeg = MockJPEG::make(script_.width, script_.height, n);
  // Only the JPEG is halved; the header before it and the trailer after it keep their full length.
  if (script_.truncatedFrames.contains(n)) jpeg.resize(jpeg.size() / 2);
  frame.insert(frame.end(), jpeg.begin(), jpeg.end());
  // A negative count would become a huge size in the cast, so it is clamped to 0 first.
  frame.insert(frame.end(), static_cast<std::size_t>(std::max<std::int64_t>(script_.trailerBytes, 0)), 0);
  return frame;
}

}  // namespace zelto
