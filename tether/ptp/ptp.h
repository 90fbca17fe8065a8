// tether/ptp/ptp.h: the vocabulary of the Picture Transfer Protocol.
//
// Operation, property, response and event codes (with the Nikon vendor
// codes), the command, data and response containers the USB pass-through
// exchanges, property descriptors and values, the text shown for a value,
// and the translation of a response code into the TetherError a user
// sees. Everything here is pure and safe from any thread. Parsers never
// throw on bad input: what is too short, of the wrong kind or of a type
// without a case comes back absent (or, for `split` and `dataPayload`,
// passed through).
//
// Example:
//   PTP::command(PTP::Op::setDevicePropValue, {}, 7);
//   // 0C 00 00 00 01 00 16 10 07 00 00 00
//   PTP::display(TetherProperty::aperture, 560);   // "f/5.6"
//   PTP::error(0xA022);                            // TetherError::noCard()
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tether/core/tether_types.h"
#include "tether/ptp/ptp_bytes.h"

namespace zelto::PTP {

namespace Op {
inline constexpr std::uint16_t getDeviceInfo = 0x1001;
inline constexpr std::uint16_t openSession = 0x1002;
inline constexpr std::uint16_t closeSession = 0x1003;
inline constexpr std::uint16_t getObjectHandles = 0x1007;
inline constexpr std::uint16_t getObjectInfo = 0x1008;
inline constexpr std::uint16_t getObject = 0x1009;
inline constexpr std::uint16_t initiateCapture = 0x100E;
inline constexpr std::uint16_t getDevicePropDesc = 0x1014;
inline constexpr std::uint16_t getDevicePropValue = 0x1015;
inline constexpr std::uint16_t setDevicePropValue = 0x1016;
inline constexpr std::uint16_t getPartialObject = 0x101B;
inline constexpr std::uint16_t nikonAdvancedTransfer = 0x9010;
inline constexpr std::uint16_t nikonInitiateCaptureRecInSdram = 0x90C0;
inline constexpr std::uint16_t nikonAfDrive = 0x90C1;
inline constexpr std::uint16_t nikonGetEvent = 0x90C7;
inline constexpr std::uint16_t nikonDeviceReady = 0x90C8;
inline constexpr std::uint16_t nikonStartLiveView = 0x9201;
inline constexpr std::uint16_t nikonEndLiveView = 0x9202;
inline constexpr std::uint16_t nikonGetLiveViewImg = 0x9203;
inline constexpr std::uint16_t nikonMfDrive = 0x9204;
inline constexpr std::uint16_t nikonChangeAfArea = 0x9205;
inline constexpr std::uint16_t nikonInitiateCaptureRecInMedia = 0x9207;
inline constexpr std::uint16_t nikonGetObjectSize = 0x9421;
inline constexpr std::uint16_t nikonGetPartialObjectEx = 0x9431;
inline constexpr std::uint16_t nikonConfirmPairing = 0x935A;
inline constexpr std::uint16_t nikonGetPairingCode = 0x952B;
}  // namespace Op

namespace Prop {
inline constexpr std::uint16_t batteryLevel = 0x5001;
inline constexpr std::uint16_t whiteBalance = 0x5005;
inline constexpr std::uint16_t fNumber = 0x5007;
inline constexpr std::uint16_t focusMode = 0x500A;
inline constexpr std::uint16_t exposureTime = 0x500D;
inline constexpr std::uint16_t exposureIndex = 0x500F;
inline constexpr std::uint16_t exposureBias = 0x5010;
inline constexpr std::uint16_t nikonLiveViewStatus = 0xD1A2;
inline constexpr std::uint16_t nikonLiveViewProhibit = 0xD1A4;

/// The PTP property that stands for a tethering property.
std::uint16_t code(TetherProperty property);
}  // namespace Prop

namespace Response {
inline constexpr std::uint16_t ok = 0x2001;
inline constexpr std::uint16_t generalError = 0x2002;
inline constexpr std::uint16_t sessionNotOpen = 0x2003;
inline constexpr std::uint16_t operationNotSupported = 0x2005;
inline constexpr std::uint16_t incompleteTransfer = 0x2007;
inline constexpr std::uint16_t invalidObjectHandle = 0x2009;
inline constexpr std::uint16_t devicePropNotSupported = 0x200A;
inline constexpr std::uint16_t storeFull = 0x200C;
inline constexpr std::uint16_t storeReadOnly = 0x200E;
inline constexpr std::uint16_t accessDenied = 0x200F;
inline constexpr std::uint16_t storeNotAvailable = 0x2013;
inline constexpr std::uint16_t captureAlreadyTerminated = 0x2018;
inline constexpr std::uint16_t deviceBusy = 0x2019;
inline constexpr std::uint16_t invalidDevicePropValue = 0x201C;
inline constexpr std::uint16_t sessionAlreadyOpen = 0x201E;
inline constexpr std::uint16_t transactionCancelled = 0x201F;
inline constexpr std::uint16_t nikonOutOfFocus = 0xA002;
inline constexpr std::uint16_t nikonInvalidStatus = 0xA004;
inline constexpr std::uint16_t nikonNotLiveView = 0xA00B;
inline constexpr std::uint16_t nikonStoreError = 0xA021;
inline constexpr std::uint16_t nikonStoreUnformatted = 0xA022;
}  // namespace Response

namespace Event {
inline constexpr std::uint16_t objectAdded = 0x4002;
inline constexpr std::uint16_t objectRemoved = 0x4003;
inline constexpr std::uint16_t storeAdded = 0x4004;
inline constexpr std::uint16_t storeRemoved = 0x4005;
inline constexpr std::uint16_t devicePropChanged = 0x4006;
inline constexpr std::uint16_t deviceInfoChanged = 0x4008;
inline constexpr std::uint16_t storeFull = 0x400A;
inline constexpr std::uint16_t deviceReset = 0x400B;
inline constexpr std::uint16_t captureComplete = 0x400D;
inline constexpr std::uint16_t objectAddedInSdram = 0xC101;         // Nikon
inline constexpr std::uint16_t captureCompleteRecInSdram = 0xC102;  // Nikon
}  // namespace Event

enum class ContainerType : std::uint16_t { command = 1, data = 2, response = 3, event = 4 };

/// The integer types of property values (PTP data type codes 1 to 6).
enum class DataType : std::uint16_t { int8 = 1, uint8 = 2, int16 = 3, uint16 = 4, int32 = 5, uint32 = 6 };
std::optional<DataType> dataTypeFromRaw(std::uint16_t raw);
/// Bytes of one value: 1, 2 or 4.
std::size_t width(DataType type);
/// The type in which a tethering property's value is written.
DataType dataType(TetherProperty property);

struct ResponseContainer {
  std::uint16_t code = 0;
  std::vector<std::uint32_t> params;
  bool operator==(const ResponseContainer&) const = default;
};

/// One parsed DevicePropDesc dataset.
struct PropDesc {
  std::uint16_t code = 0;
  DataType type = DataType::uint8;
  bool writable = false;
  std::int64_t current = 0;            // sign- or zero-extended by `type`
  std::vector<std::int64_t> choices;   // enumeration form only; empty otherwise
  bool operator==(const PropDesc&) const = default;
};

/// A command container; at most 5 parameters (more throws std::invalid_argument).
Bytes command(std::uint16_t op, const std::vector<std::uint32_t>& params, std::uint32_t transactionID);
Bytes dataContainer(std::uint16_t op, ByteView payload, std::uint32_t transactionID);
std::optional<ResponseContainer> parseResponse(ByteView blob);

struct SplitReply {
  std::optional<Bytes> data;
  std::optional<ResponseContainer> response;
};
/// Sorts the two blobs of a pass-through reply into data and response by
/// their contents; the later of two candidates for one role wins.
SplitReply split(const std::optional<Bytes>& first, const std::optional<Bytes>& second);
/// The payload of a data container whose length field matches; any other
/// blob unchanged.
Bytes dataPayload(ByteView blob);

/// The error a response code stands for; absent for ok.
std::optional<TetherError> error(std::uint16_t forResponse);

std::optional<PropDesc> parsePropDesc(ByteView bytes);
/// The value at `offset` in `type`'s width; absent when it does not fit.
std::optional<std::int64_t> parsePropValue(ByteView bytes, DataType type, std::size_t offset = 0);
/// The low bytes of `value` in `type`'s width, little-endian.
Bytes encodeValue(std::int64_t value, DataType type);
/// The text shown for a raw value ("ISO 400", "1/250 s", "+0.7 EV").
std::string display(TetherProperty property, std::int64_t raw);
PropertyState state(const PropDesc& desc, TetherProperty property);

}  // namespace zelto::PTP
