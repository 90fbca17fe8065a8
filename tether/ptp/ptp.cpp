#include "tether/ptp/ptp.h"

#include <cmath>
#include <stdexcept>

#include "platform/core/number_text.h"

namespace zelto::PTP {

std::uint16_t Prop::code(TetherProperty property) {
  switch (property) {
    case TetherProperty::iso: return exposureIndex;
    case TetherProperty::aperture: return fNumber;
    case TetherProperty::shutterSpeed: return exposureTime;
    case TetherProperty::exposureCompensation: return exposureBias;
    case TetherProperty::whiteBalance: return whiteBalance;
    case TetherProperty::focusMode: return focusMode;
    case TetherProperty::battery: return batteryLevel;
  }
  return batteryLevel;
}

std::optional<DataType> dataTypeFromRaw(std::uint16_t raw) {
  if (raw >= 1 && raw <= 6) return static_cast<DataType>(raw);
  return std::nullopt;
}

std::size_t width(DataType type) {
  switch (type) {
    case DataType::int8: case DataType::uint8: return 1;
    case DataType::int16: case DataType::uint16: return 2;
    case DataType::int32: case DataType::uint32: return 4;
  }
  return 1;
}

DataType dataType(TetherProperty property) {
  switch (property) {
    case TetherProperty::shutterSpeed: return DataType::uint32;
    case TetherProperty::exposureCompensation: return DataType::int16;
    case TetherProperty::battery: return DataType::uint8;
    default: return DataType::uint16;
  }
}

Bytes command(std::uint16_t op, const std::vector<std::uint32_t>& params, std::uint32_t transactionID) {
  if (params.size() > 5) throw std::invalid_argument("a PTP command carries at most 5 parameters");
  Bytes out;
  appendLE32(out, static_cast<std::uint32_t>(12 + 4 * params.size()));
  appendLE16(out, static_cast<std::uint16_t>(ContainerType::command));
  appendLE16(out, op);
  appendLE32(out, transactionID);
  for (std::uint32_t p : params) appendLE32(out, p);
  return out;
}

Bytes dataContainer(std::uint16_t op, ByteView payload, std::uint32_t transactionID) {
  Bytes out;
  appendLE32(out, static_cast<std::uint32_t>(12 + payload.size()));
  appendLE16(out, static_cast<std::uint16_t>(ContainerType::data));
  appendLE16(out, op);
  appendLE32(out, transactionID);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::optional<ResponseContainer> parseResponse(ByteView blob) {
  if (blob.size() < 12 || leU16(blob, 4) != static_cast<std::uint16_t>(ContainerType::response))
    return std::nullopt;
  ResponseContainer r;
  r.code = leU16(blob, 6);
  std::size_t limit = std::max<std::size_t>(leU32(blob, 0), 12);
  limit = std::min(limit, blob.size());
  for (std::size_t o = 12; o + 4 <= limit; o += 4) r.params.push_back(leU32(blob, o));
  return r;
}

SplitReply split(const std::optional<Bytes>& first, const std::optional<Bytes>& second) {
  SplitReply out;
  for (const auto* blob : {&first, &second}) {
    if (!*blob || (*blob)->empty()) continue;
    if (auto response = parseResponse(**blob)) {
      out.response = std::move(response);
    } else {
      out.data = **blob;
    }
  }
  return out;
}

Bytes dataPayload(ByteView blob) {
  if (blob.size() >= 12 && leU16(blob, 4) == static_cast<std::uint16_t>(ContainerType::data) &&
      leU32(blob, 0) == blob.size())
    return Bytes(blob.begin() + 12, blob.end());
  return Bytes(blob.begin(), blob.end());
}

std::optional<TetherError> error(std::uint16_t forResponse) {
  switch (forResponse) {
    case Response::ok: return std::nullopt;
    case Response::sessionNotOpen: return TetherError::notConnected();
    case Response::operationNotSupported: return TetherError::unsupported("this operation");
    case Response::storeFull: return TetherError::cardFull();
    case Response::storeReadOnly:
    case Response::accessDenied:
      return TetherError::captureFailed("the card is read-only or access was denied");
    case Response::storeNotAvailable:
    case Response::nikonStoreUnformatted: return TetherError::noCard();
    case Response::deviceBusy: return TetherError::cameraBusy();
    case Response::invalidDevicePropValue:
      return TetherError::propertyRejected("value not allowed in the current camera mode");
    case Response::nikonOutOfFocus: return TetherError::captureFailed("the camera could not focus");
    case Response::nikonInvalidStatus:
      return TetherError::captureFailed("the camera is in a state that does not allow this");
    case Response::nikonNotLiveView:
      return TetherError::liveViewUnavailable("the camera is not in live view");
    default: return TetherError::captureFailed("PTP response " + hex4(forResponse));
  }
}

std::optional<std::int64_t> parsePropValue(ByteView bytes, DataType type, std::size_t offset) {
  const std::size_t s = width(type);
  if (offset > bytes.size() || bytes.size() - offset < s) return std::nullopt;
  switch (type) {
    case DataType::int8: return static_cast<std::int8_t>(bytes[offset]);
    case DataType::uint8: return bytes[offset];
    case DataType::int16: return static_cast<std::int16_t>(leU16(bytes, offset));
    case DataType::uint16: return leU16(bytes, offset);
    case DataType::int32: return static_cast<std::int32_t>(leU32(bytes, offset));
    case DataType::uint32: return leU32(bytes, offset);
  }
  return std::nullopt;
}

std::optional<PropDesc> parsePropDesc(ByteView bytes) {
  if (bytes.size() < 5) return std::nullopt;
  auto type = dataTypeFromRaw(leU16(bytes, 2));
  if (!type) return std::nullopt;
  const std::size_t s = width(*type);
  PropDesc desc;
  desc.code = leU16(bytes, 0);
  desc.type = *type;
  desc.writable = bytes[4] == 1;
  if (!parsePropValue(bytes, *type, 5)) return std::nullopt;  // factory default: read, not kept
  auto current = parsePropValue(bytes, *type, 5 + s);
  if (!current) return std::nullopt;
  desc.current = *current;
  const std::size_t f = 5 + 2 * s;
  if (f < bytes.size() && bytes[f] == 2 && f + 3 <= bytes.size()) {
    const std::size_t count = leU16(bytes, f + 1);
    for (std::size_t i = 0; i < count; ++i) {
      auto value = parsePropValue(bytes, *type, f + 3 + i * s);
      if (!value) break;
      desc.choices.push_back(*value);
    }
  }
  return desc;
}

Bytes encodeValue(std::int64_t value, DataType type) {
  Bytes out;
  const auto bits = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < width(type); ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return out;
}

namespace {
bool isWhole(double v) { return std::floor(v) == v; }

std::string wholeText(double v) { return std::to_string(static_cast<long long>(v)); }

std::string namedOrHex(std::int64_t raw, std::initializer_list<const char*> names) {
  if (raw >= 1 && raw <= static_cast<std::int64_t>(names.size())) return names.begin()[raw - 1];
  return hex4(static_cast<std::uint64_t>(raw));
}
}  // namespace

std::string display(TetherProperty property, std::int64_t raw) {
  switch (property) {
    case TetherProperty::iso: return "ISO " + std::to_string(raw);
    case TetherProperty::aperture: {
      const double v = static_cast<double>(raw) / 100;
      return "f/" + (isWhole(v) ? wholeText(v) : fixedText(v, 1));
    }
    case TetherProperty::shutterSpeed: {
      if (raw == 0xFFFFFFFF) return "Bulb";
      if (raw < 1) return "\u2014";
      const double t = static_cast<double>(raw) / 10000;
      if (t >= 1) return (isWhole(t) ? wholeText(t) : fixedText(t, 1)) + " s";
      return "1/" + std::to_string(std::llround(1 / t)) + " s";
    }
    case TetherProperty::exposureCompensation: {
      const double v = static_cast<double>(raw) / 1000;
      if (v == 0) return "0 EV";
      return (v > 0 ? "+" : "") + fixedText(v, 1) + " EV";
    }
    case TetherProperty::whiteBalance:
      return namedOrHex(raw, {"Manual", "Auto", "One-push", "Daylight", "Fluorescent", "Tungsten", "Flash"});
    case TetherProperty::focusMode: return namedOrHex(raw, {"Manual", "Auto", "Macro"});
    case TetherProperty::battery: return std::to_string(raw) + "%";
  }
  return std::to_string(raw);
}

PropertyState state(const PropDesc& desc, TetherProperty property) {
  PropertyState s;
  s.property = property;
  s.current = {desc.current, display(property, desc.current)};
  for (std::int64_t choice : desc.choices) s.choices.push_back({choice, display(property, choice)});
  s.isWritable = desc.writable && property != TetherProperty::battery;
  return s;
}

}  // namespace zelto::PTP
