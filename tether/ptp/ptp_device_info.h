// tether/ptp/ptp_device_info.h: the DeviceInfo dataset (GetDeviceInfo).
//
// Decoding is lenient: fields are read in wire order, and the first one
// that does not fit ends the decode with every later field at its default,
// so a camera that cuts its answer short still names what it managed to
// send. `encoded` writes the dataset a simulated camera answers with.
//
// Example:
//   PTPDeviceInfo info = PTPDeviceInfo::parse(reply.data).value_or(PTPDeviceInfo{});
//   info.operations.contains(PTP::Op::nikonGetLiveViewImg);
//   info.vendor();   // nikon when vendorExtensionID is 10
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "tether/core/tether_types.h"
#include "tether/ptp/ptp_bytes.h"

namespace zelto {

struct PTPDeviceInfo {
  std::uint16_t standardVersion = 0;
  std::uint32_t vendorExtensionID = 0;
  std::string vendorExtensionDesc;
  std::set<std::uint16_t> operations;
  std::set<std::uint16_t> events;
  std::set<std::uint16_t> properties;
  std::string manufacturer;
  std::string model;
  std::string deviceVersion;
  std::string serial;

  /// Never fails; fields that could not be read keep their defaults.
  explicit PTPDeviceInfo(ByteView data);
  PTPDeviceInfo() = default;
  /// Nothing for fewer than 2 bytes, else the lenient decode.
  static std::optional<PTPDeviceInfo> parse(ByteView data);

  Bytes encoded() const;
  /// nikon for extension id 10, canon for 11, else guessed from the names.
  TetherVendor vendor() const;

  bool operator==(const PTPDeviceInfo&) const = default;
};

}  // namespace zelto
