#include "tether/ptpip/ptpip_pairing.h"

#include <algorithm>
#include <cctype>

namespace zelto::PTPIPPairing {

namespace {

std::optional<std::string> txtValue(const TXTRecord& txt, const std::string& key) {
  if (const auto it = txt.find(key); it != txt.end()) return it->second;
  for (const auto& [k, v] : txt) {
    std::string lower = k;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == key) return v;
  }
  return std::nullopt;
}

}  // namespace

Bytes codeData(std::span<const std::uint8_t> digits) {
  Bytes kept;
  for (std::uint8_t d : digits)
    if (d <= 9) kept.push_back(d);
  Bytes out;
  appendLE32(out, static_cast<std::uint32_t>(kept.size()));
  out.insert(out.end(), kept.begin(), kept.end());
  return out;
}

std::optional<std::string> code(ByteView data) {
  if (data.size() < 4) return std::nullopt;
  const std::uint32_t n = leU32(data, 0);
  if (n == 0 || n > maxDigits || data.size() < 4 + std::size_t{n}) return std::nullopt;
  const ByteView digits = data.subspan(4, n);
  if (std::all_of(digits.begin(), digits.end(), [](std::uint8_t b) { return b <= 9; })) {
    std::string out;
    for (std::uint8_t b : digits) out.push_back(static_cast<char>('0' + b));
    return out;
  }
  if (std::all_of(digits.begin(), digits.end(), [](std::uint8_t b) { return b >= '0' && b <= '9'; }))
    return std::string(digits.begin(), digits.end());
  return std::nullopt;
}

std::optional<bool> advertisedPairingMode(const TXTRecord& txt) {
  const auto value = txtValue(txt, "apps");
  if (!value) return std::nullopt;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto begin = std::find_if_not(value->begin(), value->end(), blank);
  auto end = std::find_if_not(value->rbegin(), std::make_reverse_iterator(begin), blank).base();
  std::string word(begin, end);
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
  if (word == "PAIR") return true;
  if (word == "$DSC") return false;
  return std::nullopt;
}

std::optional<std::string> advertisedSequence(const TXTRecord& txt) { return txtValue(txt, "seq"); }

}  // namespace zelto::PTPIPPairing
