/*
 * Converts the DeviceInfo dataset between its wire bytes and PTPDeviceInfo, and picks the vendor
 * from it. The decoding constructor reads the fixed part by offset and the rest through a
 * PTPReader, storing fields as it goes, so an early return keeps what was already read. encoded
 * must write the fields in the same order, since nothing on the wire names them.
 */
#include "tether/ptp/ptp_device_info.h"

#include "tether/ptp/ptp_reader.h"

namespace zelto {

PTPDeviceInfo::PTPDeviceInfo(ByteView data) {
  if (data.size() < 2) return;
  standardVersion = leU16(data, 0);
  if (data.size() < 8) return;
  vendorExtensionID = leU32(data, 2);
  // Bytes 6 and 7 are passed over and not kept; encoded writes a constant there.
  PTPReader r(data, 8);
  auto desc = r.readString();
  if (!desc) return;
  vendorExtensionDesc = *desc;
  if (!r.skip(2)) return;  // FunctionalMode
  // The order of this list is the wire order. The sets also sort the codes and merge duplicates,
  // so re-encoding may differ from the bytes received.
  for (auto* set : {&operations, &events, &properties}) {
    auto codes = r.readU16Array();
    if (!codes) return;
    set->insert(codes->begin(), codes->end());
  }
  if (!r.readU16Array() || !r.readU16Array()) return;  // capture and image formats
  for (auto* text : {&manufacturer, &model, &deviceVersion, &serial}) *text = r.readString().value_or("");
}

std::optional<PTPDeviceInfo> PTPDeviceInfo::parse(ByteView data) {
  if (data.size() < 2) return std::nullopt;
  return PTPDeviceInfo(data);
}

Bytes PTPDeviceInfo::encoded() const {
  Bytes out;
  appendLE16(out, standardVersion);
  appendLE32(out, vendorExtensionID);
  appendLE16(out, 100);
  appendPTPString(out, vendorExtensionDesc);
  appendLE16(out, 0);
  for (const auto* set : {&operations, &events, &properties})
    appendPTPArray16(out, std::vector<std::uint16_t>(set->begin(), set->end()));
  appendPTPArray16(out, {});
  appendPTPArray16(out, {0x3801});
  for (const auto* text : {&manufacturer, &model, &deviceVersion, &serial}) appendPTPString(out, *text);
  return out;
}

TetherVendor PTPDeviceInfo::vendor() const {
  if (vendorExtensionID == 10) return TetherVendor::nikon;
  if (vendorExtensionID == 11) return TetherVendor::canon;
  return tetherVendorFromDeviceName(manufacturer + " " + model);
}

}  // namespace zelto
