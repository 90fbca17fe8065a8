/*
 * Supplies the defaults for operations a backend may lack.
 */
#include "tether/core/tether_backend.h"

namespace zelto {

void TetherBackend::capture(const std::string&) {
  throw TetherError::unsupported("remote shutter release");
}

std::vector<PropertyState> TetherBackend::properties(const std::string&) {
  throw TetherError::unsupported("reading camera settings");
}

void TetherBackend::setProperty(TetherProperty, std::int64_t, const std::string&) {
  throw TetherError::unsupported("changing camera settings");
}

Receiver<LiveViewFrame> TetherBackend::liveViewFrames(const std::string&) {
  // The channel is already finished when the caller gets it, so the error comes from the first
  // next(), not from this call.
  auto [tx, rx] = makeChannel<LiveViewFrame>(ChannelBuffer::newest);
  tx.finish(std::make_exception_ptr(TetherError::unsupported("live view")));
  // A structured binding is not moved implicitly on return, and Receiver cannot be copied.
  return std::move(rx);
}

void TetherBackend::stopLiveView(const std::string&) {}

}  // namespace zelto
