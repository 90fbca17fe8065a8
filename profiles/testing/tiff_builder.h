// profiles/testing/tiff_builder.h: small TIFF, DNG and camera-profile files
// written byte by byte for tests, in either byte order.
//
// Entries are given per IFD; `build` lays out the header, the IFDs one after
// the other and then every value that does not fit in an entry, so each
// test states only the tags it is about. `OpcodeListBuilder` writes DNG
// opcode lists, which are big-endian whatever the file's byte order.
//
// Example:
//   TiffBuilder t(/*little=*/true, TiffBuilder::dcpMagic);
//   t.addFloats(0, 50721, {1, 0, 0, 0, 1, 0, 0, 0, 1});
//   DCPProfile p = DCPProfile::parse(t.build());
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelto::testing {

class TiffBuilder {
 public:
  static constexpr std::uint16_t tiffMagic = 42;
  static constexpr std::uint16_t dcpMagic = 0x4352;

  explicit TiffBuilder(bool little = true, std::uint16_t magic = dcpMagic)
      : little_(little), magic_(magic), ifds_(1) {}

  /// A further IFD; returns its index.
  int addIFD() {
    ifds_.emplace_back();
    return static_cast<int>(ifds_.size()) - 1;
  }

  /// An entry whose value bytes are already in the file's byte order.
  void addRaw(int ifd, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string bytes) {
    ifds_[static_cast<std::size_t>(ifd)].push_back({tag, type, count, std::move(bytes)});
  }

  /// Numeric values of type 1, 3, 4, 6, 8, 9, 11 or 12.
  void addNumbers(int ifd, std::uint16_t tag, std::uint16_t type, const std::vector<double>& values) {
    std::string bytes;
    for (double v : values) bytes += encode(type, v);
    addRaw(ifd, tag, type, static_cast<std::uint32_t>(values.size()), std::move(bytes));
  }

  void addFloats(int ifd, std::uint16_t tag, const std::vector<float>& values) {
    std::vector<double> d(values.begin(), values.end());
    addNumbers(ifd, tag, 11, d);
  }

  /// Rationals (type 5) or signed rationals (type 10), numerator first.
  void addRationals(int ifd, std::uint16_t tag, std::uint16_t type,
                    const std::vector<std::pair<std::int64_t, std::int64_t>>& values) {
    std::string bytes;
    for (auto [num, den] : values) bytes += word(static_cast<std::uint32_t>(num), 4) + word(static_cast<std::uint32_t>(den), 4);
    addRaw(ifd, tag, type, static_cast<std::uint32_t>(values.size()), std::move(bytes));
  }

  /// ASCII text, stored as given (add the terminating zero yourself).
  void addText(int ifd, std::uint16_t tag, const std::string& text) {
    addRaw(ifd, tag, 2, static_cast<std::uint32_t>(text.size()), text);
  }

  /// A SubIFDs entry (tag 330, LONG) in IFD0 naming the given IFDs.
  void addSubIFDs(std::vector<int> ifds) { subIFDs_ = std::move(ifds); }

  /// Makes IFD0's next-IFD link point at `ifd`.
  void linkNext(int ifd) { next_ = ifd; }

  std::string build() const {
    // IFD0 gets the SubIFDs entry last so the others keep their order.
    std::vector<std::vector<Entry>> ifds = ifds_;
    if (!subIFDs_.empty()) {
      ifds[0].push_back({330, 4, static_cast<std::uint32_t>(subIFDs_.size()), {}});
    }
    std::vector<std::uint32_t> ifdOffsets;
    std::uint32_t at = 8;
    for (const auto& entries : ifds) {
      ifdOffsets.push_back(at);
      at += 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    }
    if (!subIFDs_.empty()) {
      std::string offs;
      for (int i : subIFDs_) offs += word(ifdOffsets[static_cast<std::size_t>(i)], 4);
      ifds[0].back().bytes = offs;
    }
    std::string out = std::string(little_ ? "II" : "MM") + word(magic_, 2) + word(8, 4);
    std::string data;
    for (std::size_t i = 0; i < ifds.size(); ++i) {
      out += word(static_cast<std::uint32_t>(ifds[i].size()), 2);
      for (const Entry& e : ifds[i]) {
        out += word(e.tag, 2) + word(e.type, 2) + word(e.count, 4);
        if (e.bytes.size() <= 4) {
          out += e.bytes + std::string(4 - e.bytes.size(), '\0');
        } else {
          out += word(at + static_cast<std::uint32_t>(data.size()), 4);
          data += e.bytes;
          if (data.size() % 2) data += '\0';
        }
      }
      const bool linked = i == 0 && next_ > 0;
      out += word(linked ? ifdOffsets[static_cast<std::size_t>(next_)] : 0, 4);
    }
    return out + data;
  }

  /// `v` in the file's byte order, `bytes` wide.
  std::string word(std::uint64_t v, int bytes) const {
    std::string s(static_cast<std::size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (little_ ? i : bytes - 1 - i);
      s[static_cast<std::size_t>(i)] = static_cast<char>((v >> shift) & 0xFF);
    }
    return s;
  }

  std::string encode(std::uint16_t type, double v) const {
    switch (type) {
      case 1: case 6: case 7: return word(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), 1);
      case 3: case 8: return word(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), 2);
      case 4: case 9: return word(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), 4);
      case 11: return word(std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
      case 12: return word(std::bit_cast<std::uint64_t>(v), 8);
      default: return std::string(8, '\0');
    }
  }

 private:
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::string bytes;
  };

  bool little_;
  std::uint16_t magic_;
  std::vector<std::vector<Entry>> ifds_;
  std::vector<int> subIFDs_;
  int next_ = 0;
};

/// A DNG opcode list (always big-endian).
class OpcodeListBuilder {
 public:
  void add(std::uint32_t id, const std::string& params) {
    body_ += be(id, 4) + be(0x01030000, 4) + be(0, 4) + be(static_cast<std::uint32_t>(params.size()), 4) + params;
    ++count_;
  }

  void fixVignetteRadial(const std::vector<double>& k, std::size_t paramLength = 56) {
    std::string p;
    for (double v : k) p += f64(v);
    p += f64(0.5) + f64(0.5);
    p.resize(paramLength, '\0');
    add(3, p);
  }

  /// Planes of (kr0..kr3); tangential terms and centre are zero/0.5.
  void warpRectilinear(const std::vector<std::vector<double>>& planes, int lengthAdjust = 0) {
    std::string p = be(static_cast<std::uint32_t>(planes.size()), 4);
    for (const auto& kr : planes) {
      for (double v : kr) p += f64(v);
      p += f64(0) + f64(0);
    }
    p += f64(0.5) + f64(0.5);
    p.resize(static_cast<std::size_t>(static_cast<int>(p.size()) + lengthAdjust), '\0');
    add(1, p);
  }

  /// The list; `countOverride` replaces the opcode count when ≥ 0.
  std::string build(long long countOverride = -1) const {
    return be(countOverride >= 0 ? static_cast<std::uint64_t>(countOverride) : count_, 4) + body_;
  }

  static std::string be(std::uint64_t v, int bytes) {
    std::string s(static_cast<std::size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * (bytes - 1 - i))) & 0xFF);
    return s;
  }
  static std::string f64(double v) { return be(std::bit_cast<std::uint64_t>(v), 8); }

 private:
  std::string body_;
  std::uint64_t count_ = 0;
};

}  // namespace zelto::testing
