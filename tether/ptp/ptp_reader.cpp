#include "tether/ptp/ptp_reader.h"

namespace zelto {

std::optional<std::uint8_t> PTPReader::readU8() {
  if (remaining() < 1) return std::nullopt;
  return data_[offset_++];
}

std::optional<std::uint16_t> PTPReader::readU16() {
  if (remaining() < 2) return std::nullopt;
  const std::uint16_t v = leU16(data_, offset_);
  offset_ += 2;
  return v;
}

std::optional<std::uint32_t> PTPReader::readU32() {
  if (remaining() < 4) return std::nullopt;
  const std::uint32_t v = leU32(data_, offset_);
  offset_ += 4;
  return v;
}

bool PTPReader::skip(std::size_t count) {
  if (remaining() < count) return false;
  offset_ += count;
  return true;
}

std::optional<std::string> PTPReader::readString() {
  auto count = readU8();
  if (!count) return std::nullopt;
  const std::size_t n = *count;
  if (remaining() < 2 * n) return std::nullopt;
  std::vector<std::uint16_t> units(n);
  for (std::size_t i = 0; i < n; ++i) units[i] = leU16(data_, offset_ + 2 * i);
  offset_ += 2 * n;
  if (!units.empty() && units.back() == 0) units.pop_back();
  return utf8FromUTF16(units);
}

std::optional<std::vector<std::uint16_t>> PTPReader::readU16Array() {
  auto count = readU32();
  if (!count) return std::nullopt;
  // Compared before anything is allocated: the count is the camera's word.
  if (remaining() / 2 < *count) return std::nullopt;
  std::vector<std::uint16_t> values(*count);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = leU16(data_, offset_ + 2 * i);
  offset_ += 2 * values.size();
  return values;
}

void appendPTPString(Bytes& out, std::string_view text) {
  if (text.empty()) {
    out.push_back(0);
    return;
  }
  std::vector<std::uint16_t> units = utf16FromUTF8(text);
  if (units.size() > 254) units.resize(254);
  out.push_back(static_cast<std::uint8_t>(units.size() + 1));
  for (std::uint16_t u : units) appendLE16(out, u);
  appendLE16(out, 0);
}

void appendPTPArray16(Bytes& out, const std::vector<std::uint16_t>& values) {
  appendLE32(out, static_cast<std::uint32_t>(values.size()));
  for (std::uint16_t v : values) appendLE16(out, v);
}

}  // namespace zelto
