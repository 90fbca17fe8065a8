// tether/ptp/ptp_operations.h: shutter release and camera settings over any
// PTPLink.
//
// `capture` tries the capture commands the camera may know, in an order
// that depends on its vendor and on where the picture is to go, waits out
// a busy camera (0.25 s, at most four sends of one command) and returns the
// operation code that worked. A link that throws ends it at once with that
// error; refusals only move on to the next command, and the error finally
// reported is the judgement of the last refusal. `readProperties` reads
// the seven settings and leaves out the ones the camera refuses;
// `setProperty` writes one. The value holds no state between calls.
//
// Example:
//   PTPOperations ops{link, TetherVendor::nikon, log, "ptpip"};
//   std::uint16_t used = ops.capture(false, WirelessCaptureTarget::card);   // 0x100E or a Nikon code
//   auto states = ops.readProperties();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tether/core/tether_log.h"
#include "tether/core/tether_types.h"
#include "tether/ptp/ptp_link.h"

namespace zelto {

/// Where a network camera keeps a new picture: as it chooses, on its card,
/// or only in its memory until it is fetched.
enum class WirelessCaptureTarget { automatic, card, memory };

struct PTPOperations {
  PTPLink& link;
  TetherVendor vendor = TetherVendor::other;
  std::shared_ptr<TetherLog> log;
  std::string tag = "ptpip";

  /// Throws TetherError, the link's error, or Cancelled during a busy wait.
  std::uint16_t capture(bool liveViewActive, WirelessCaptureTarget target) const;
  /// The settings the camera reports, in TetherProperty order. Throws
  /// notConnected or localNetworkDenied from the link at once, and
  /// unsupported("reading camera settings") when none came.
  std::vector<PropertyState> readProperties() const;
  /// Throws the link's error, or the error a refusal stands for.
  void setProperty(TetherProperty property, std::int64_t raw) const;

 private:
  void write(const std::string& tagName, const std::string& message) const;
};

}  // namespace zelto
