/*
 * Turns integers into little-endian bytes and back, dumps bytes as hex, converts between UTF-8 and
 * UTF-16, and manages the growable block of ReceiveBytes. The integer readers pass one bounds
 * check before they touch a byte, and the hex writers share one digit routine. ReceiveBytes keeps
 * size_ at or below capacity_: growth goes through reserve, and append builds on resize.
 */
#include "tether/ptp/ptp_bytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/core/unicode.h"

namespace zelto {

namespace {
void need(ByteView bytes, std::size_t offset, std::size_t width) {
  // Comparing the rest of the buffer with the width avoids the sum offset + width, which could
  // wrap for a huge offset. With 4 bytes, offset 3 and width 2, the rest is 1, so it throws.
  if (offset > bytes.size() || bytes.size() - offset < width)
    throw std::out_of_range("read of " + std::to_string(width) + " bytes at " + std::to_string(offset) +
                            " in a buffer of " + std::to_string(bytes.size()));
}

std::string hexDigits(std::uint64_t value, bool upper, int minDigits) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // The body runs once even for 0, which gives "0" instead of an empty string. minDigits only
  // pads: 0x5 with 4 becomes 0005, while 0x12345 keeps its five digits.
  do {
    out.insert(out.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  while (static_cast<int>(out.size()) < minDigits) out.insert(out.begin(), '0');
  return out;
}

}  // namespace

void appendLE16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendLE32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendLE64(Bytes& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint16_t leU16(ByteView bytes, std::size_t offset) {
  need(bytes, offset, 2);
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t leU32(ByteView bytes, std::size_t offset) {
  need(bytes, offset, 4);
  std::uint32_t v = 0;
  // Starts at the last byte, the most significant one: 78 56 34 12 becomes 0x12345678.
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[offset + static_cast<std::size_t>(i)];
  return v;
}

std::uint64_t leU64(ByteView bytes, std::size_t offset) {
  need(bytes, offset, 8);
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[offset + static_cast<std::size_t>(i)];
  return v;
}

std::string hexBytes(ByteView bytes, HexStyle style) {
  const std::size_t shown = std::min(bytes.size(), style.limit);
  std::string out;
  // The 4 covers the ending for a cut dump: a space and the three UTF-8 bytes of the ellipsis.
  out.reserve(shown * (2 + style.separator.size()) + 4);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += style.separator;
    out += hexDigits(bytes[i], style.upper, 2);
  }
  if (bytes.size() > shown) out += " \u2026";
  return out;
}

std::string utf8FromUTF16(std::span<const std::uint16_t> units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t u = units[i];
    // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600, and the extra ++i steps over the second unit.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUTF8(out, 0xFFFD);
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

std::vector<std::uint16_t> utf16FromUTF8(std::string_view text) {
  std::vector<std::uint16_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t length = 1;
    // cont checks the bounds, so bits may be called only once cont has passed for the same k. A
    // sequence that is cut short matches no branch and costs one byte, so decoding resumes at the
    // next one.
    auto cont = [&](std::size_t k) {
      return i + k < text.size() && (static_cast<std::uint8_t>(text[i + k]) & 0xC0) == 0x80;
    };
    auto bits = [&](std::size_t k) { return static_cast<std::uint32_t>(text[i + k] & 0x3F); };
    if (b0 < 0x80) {
      cp = b0;
    } else if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
      cp = ((b0 & 0x1Fu) << 6) | bits(1);
      length = 2;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
      cp = ((b0 & 0x0Fu) << 12) | (bits(1) << 6) | bits(2);
      length = 3;
      // Overlong forms and encoded surrogates are refused, yet all three bytes are consumed, so E0
      // 80 80 yields a single U+FFFD.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
      cp = ((b0 & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
      length = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    i += length;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  return out;
}

std::string hexLower(std::uint64_t value) { return "0x" + hexDigits(value, false, 1); }
std::string hex4(std::uint64_t value) { return "0x" + hexDigits(value, true, 4); }
std::string hexUpper(std::uint64_t value) { return "0x" + hexDigits(value, true, 1); }

ReceiveBytes& ReceiveBytes::operator=(const ReceiveBytes& other) {
  if (this != &other) {
    clear();
    append(other);
  }
  return *this;
}

// The source's size and capacity go to 0 along with its block; otherwise it would still claim
// bytes it no longer owns.
ReceiveBytes::ReceiveBytes(ReceiveBytes&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ReceiveBytes& ReceiveBytes::operator=(ReceiveBytes&& other) noexcept {
  bytes_ = std::move(other.bytes_);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  return *this;
}

void ReceiveBytes::reserve(std::size_t n) {
  if (n <= capacity_) return;
  auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(n);
  if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
  bytes_ = std::move(grown);
  capacity_ = n;
}

void ReceiveBytes::resize(std::size_t n) {
  // Growth at least doubles the block, so many small appends cause few copies: at capacity 100, a
  // resize to 101 allocates 200.
  if (n > capacity_) reserve(std::max(n, 2 * capacity_));
  size_ = n;
}

void ReceiveBytes::append(ByteView bytes) {
  if (bytes.empty()) return;
  const std::size_t at = size_;
  resize(size_ + bytes.size());
  std::memcpy(bytes_.get() + at, bytes.data(), bytes.size());
}

void ReceiveBytes::dropFront(std::size_t n) {
  // Dropping more than is held just empties the buffer. The ranges may overlap, hence memmove, and
  // the capacity stays for the next receive.
  n = std::min(n, size_);
  if (n < size_) std::memmove(bytes_.get(), bytes_.get() + n, size_ - n);
  size_ -= n;
}

void ReceiveBytes::shrinkToFit() {
  if (capacity_ == size_) return;
  // Stays null for an empty buffer, so shrinking then frees the block altogether.
  std::unique_ptr<std::uint8_t[]> kept;
  if (size_ > 0) {
    kept = std::make_unique_for_overwrite<std::uint8_t[]>(size_);
    std::memcpy(kept.get(), bytes_.get(), size_);
  }
  bytes_ = std::move(kept);
  capacity_ = size_;
}

}  // namespace zelto
