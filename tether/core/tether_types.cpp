/*
 * Turns the tether enums into stored text and back, guesses a maker from a device name or USB id,
 * and sorts incoming files by extension. One constexpr table per enum feeds both directions of the
 * text conversion, and for vendors and properties also the list of all values, so these cannot
 * drift apart. File kinds depend on the name alone: extensionDot() finds the dot, fileExtension()
 * lower-cases what follows, and kind() looks that up in the two FrameKinds sets. Nothing here
 * changes after its first use.
 */
#include "tether/core/tether_types.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zelto {

namespace {

// Compares exactly, case included: "nikon" is found, "Nikon" gives nullopt.
template <class E, std::size_t N>
std::optional<E> fromRaw(const std::array<std::pair<E, std::string_view>, N>& table,
                         std::string_view text) {
  for (const auto& [value, raw] : table)
    if (raw == text) return value;
  return std::nullopt;
}

// Gives an empty view for a value that has no row, so a new enumerator needs a table entry too.
// The views point at string literals and stay valid for the whole run.
template <class E, std::size_t N>
std::string_view toRaw(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [v, raw] : table)
    if (v == value) return raw;
  return {};
}

// Row order is also the order of allTetherVendors().
constexpr std::array<std::pair<TetherVendor, std::string_view>, 8> kVendors{{
    {TetherVendor::nikon, "nikon"}, {TetherVendor::canon, "canon"}, {TetherVendor::sony, "sony"},
    {TetherVendor::fujifilm, "fujifilm"}, {TetherVendor::panasonic, "panasonic"},
    {TetherVendor::olympus, "olympus"}, {TetherVendor::other, "other"},
    {TetherVendor::folder, "folder"}}};

constexpr std::array<std::pair<TetherConnection, std::string_view>, 5> kConnections{{
    {TetherConnection::usb, "usb"}, {TetherConnection::network, "network"},
    {TetherConnection::bluetooth, "bluetooth"}, {TetherConnection::hotFolder, "hotFolder"},
    {TetherConnection::other, "other"}}};

constexpr std::array<std::pair<TetherProperty, std::string_view>, 7> kProperties{{
    {TetherProperty::iso, "iso"}, {TetherProperty::aperture, "aperture"},
    {TetherProperty::shutterSpeed, "shutterSpeed"},
    {TetherProperty::exposureCompensation, "exposureCompensation"},
    {TetherProperty::whiteBalance, "whiteBalance"}, {TetherProperty::focusMode, "focusMode"},
    {TetherProperty::battery, "battery"}}};

// Shifts only A to Z (N, 78, becomes n, 110) and leaves other bytes alone, so UTF-8 text survives
// and the locale has no say. Taking the character as unsigned keeps bytes above 127 from turning
// negative.
std::string lowerASCII(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

}  // namespace

// Looks for each word anywhere in the lower-cased name. Rule order decides, not position in the
// name: "canon and nikon" gives nikon because that rule is tried first. "ILCE-7M4" holds no
// maker's name and is caught by "ilce".
TetherVendor tetherVendorFromDeviceName(std::string_view name) {
  static const std::array<std::pair<std::string_view, TetherVendor>, 9> rules{{
      {"nikon", TetherVendor::nikon}, {"canon", TetherVendor::canon},
      {"sony", TetherVendor::sony}, {"ilce", TetherVendor::sony},
      {"fuji", TetherVendor::fujifilm}, {"panasonic", TetherVendor::panasonic},
      {"lumix", TetherVendor::panasonic}, {"olympus", TetherVendor::olympus},
      {"om system", TetherVendor::olympus}}};
  const std::string lower = lowerASCII(name);
  for (const auto& [word, vendor] : rules)
    if (lower.find(word) != std::string::npos) return vendor;
  return TetherVendor::other;
}

TetherVendor tetherVendorFromUSBVendorID(std::int64_t id) {
  switch (id) {
    case 0x04B0: return TetherVendor::nikon;
    case 0x04A9: return TetherVendor::canon;
    case 0x054C: return TetherVendor::sony;
    case 0x04CB: return TetherVendor::fujifilm;
    case 0x04DA: return TetherVendor::panasonic;
    case 0x07B4: return TetherVendor::olympus;
    default: return TetherVendor::other;
  }
}

std::string_view rawValue(TetherVendor v) { return toRaw(kVendors, v); }
std::optional<TetherVendor> tetherVendorFromRaw(std::string_view t) { return fromRaw(kVendors, t); }
const std::vector<TetherVendor>& allTetherVendors() {
  // Built once on first call, which C++ makes thread-safe for a local static; the returned
  // reference stays valid afterwards.
  static const std::vector<TetherVendor> all = [] {
    std::vector<TetherVendor> v;
    for (const auto& entry : kVendors) v.push_back(entry.first);
    return v;
  }();
  return all;
}

std::string_view rawValue(TetherConnection c) { return toRaw(kConnections, c); }
std::optional<TetherConnection> tetherConnectionFromRaw(std::string_view t) {
  return fromRaw(kConnections, t);
}

std::string_view rawValue(TetherProperty p) { return toRaw(kProperties, p); }
std::optional<TetherProperty> tetherPropertyFromRaw(std::string_view t) {
  return fromRaw(kProperties, t);
}
const std::vector<TetherProperty>& allTetherProperties() {
  static const std::vector<TetherProperty> all = [] {
    std::vector<TetherProperty> v;
    for (const auto& entry : kProperties) v.push_back(entry.first);
    return v;
  }();
  return all;
}

std::string_view title(TetherProperty p) {
  switch (p) {
    case TetherProperty::iso: return "ISO";
    case TetherProperty::aperture: return "Aperture";
    case TetherProperty::shutterSpeed: return "Shutter";
    case TetherProperty::exposureCompensation: return "Exposure comp.";
    case TetherProperty::whiteBalance: return "White balance";
    case TetherProperty::focusMode: return "Focus mode";
    case TetherProperty::battery: return "Battery";
  }
  // Reached only by a value outside the enumerators, since the switch has a case for each of them.
  return {};
}

// Entries must be lower case without a dot, because lookups use the lower-cased extension.
// HotFolderBackend::acceptsFile reads this set too, so an added extension also widens what the hot
// folder takes in.
const std::unordered_set<std::string>& FrameKinds::raw() {
  static const std::unordered_set<std::string> set{
      "nef", "nrw", "cr2", "cr3", "crw", "arw", "srf", "sr2", "raf", "rw2", "orf", "ori",
      "dng", "pef", "raw", "rwl", "3fr", "iiq", "erf", "kdc", "mef", "mrw", "x3f", "srw"};
  return set;
}

const std::unordered_set<std::string>& FrameKinds::jpeg() {
  static const std::unordered_set<std::string> set{"jpg", "jpeg", "heic", "heif", "hif"};
  return set;
}

namespace {
/// Position of the extension's dot, or npos. A leading dot (".profile") or a
/// trailing one ("name.") is no extension.
std::size_t extensionDot(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::string::npos;
  // A slash after the last dot means the dot belongs to a folder: "a.b/c" has no extension.
  if (name.find('/', dot) != std::string::npos) return std::string::npos;
  return dot;
}
}  // namespace

std::string IncomingFile::fileExtension() const {
  const std::size_t dot = extensionDot(name);
  return dot == std::string::npos ? std::string() : lowerASCII(std::string_view(name).substr(dot + 1));
}

// Cuts at the same dot as fileExtension(), so "archive.tar.gz" splits into "archive.tar" and "gz".
// Unlike the extension, the stem keeps its case.
std::string IncomingFile::stem() const {
  const std::size_t dot = extensionDot(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

IncomingFile::Kind IncomingFile::kind() const {
  // Without an extension this is empty, which is in neither set, so the file ends up as other.
  const std::string ext = fileExtension();
  if (FrameKinds::raw().count(ext)) return Kind::raw;
  if (FrameKinds::jpeg().count(ext)) return Kind::jpeg;
  return Kind::other;
}

// Leaves objectID out, so two files from one camera with equal name, size and whole second share a
// fingerprint even if their object ids differ.
std::string IncomingFile::fingerprint() const {
  std::int64_t seconds = -1;
  if (captureDate) {
    const auto d = std::chrono::duration<double>(captureDate->time_since_epoch()).count();
    // 1.9 s becomes 1 and -1.9 s becomes -1, where rounding down would give -2.
    seconds = static_cast<std::int64_t>(d);  // truncates toward zero
  }
  return cameraID + "|" + name + "|" + std::to_string(byteCount.value_or(-1)) + "|" +
         std::to_string(seconds);
}

}  // namespace zelto
