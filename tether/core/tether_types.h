// tether/core/tether_types.h: the plain values that travel between camera
// backends, the tether session and the tether window.
//
// Example:
//   IncomingFile f{"c1", "obj-7", "DSC_0001.NEF", std::nullopt, std::nullopt, std::nullopt};
//   f.kind();         // IncomingFile::Kind::raw
//   f.fingerprint();  // "c1|DSC_0001.NEF|-1|-1"
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "tether/core/tether_error.h"

namespace zelto {

enum class TetherVendor { nikon, canon, sony, fujifilm, panasonic, olympus, other, folder };

/// The maker named in a device or service name ("NIKON Z 8" -> nikon); never folder.
TetherVendor tetherVendorFromDeviceName(std::string_view name);
/// The maker of a USB vendor id (0x04B0 -> nikon); other for every unknown id.
TetherVendor tetherVendorFromUSBVendorID(std::int64_t vendorID);
std::string_view rawValue(TetherVendor v);
std::optional<TetherVendor> tetherVendorFromRaw(std::string_view text);
const std::vector<TetherVendor>& allTetherVendors();

enum class TetherConnection { usb, network, bluetooth, hotFolder, other };
std::string_view rawValue(TetherConnection c);
std::optional<TetherConnection> tetherConnectionFromRaw(std::string_view text);

struct TetherCapabilities {
  std::int64_t rawValue = 0;

  static constexpr std::int64_t capture = 0x1;
  static constexpr std::int64_t receivesFiles = 0x2;
  static constexpr std::int64_t readProperties = 0x4;
  static constexpr std::int64_t setProperties = 0x8;
  static constexpr std::int64_t liveView = 0x10;
  static constexpr std::int64_t ptpPassthrough = 0x20;
  static constexpr std::int64_t deleteFiles = 0x40;

  bool contains(std::int64_t bits) const { return (rawValue & bits) == bits; }
  bool operator==(const TetherCapabilities&) const = default;
};

struct TetherCamera {
  std::string id;
  std::string name;
  TetherVendor vendor = TetherVendor::other;
  TetherConnection connection = TetherConnection::other;
  TetherCapabilities capabilities;
  std::string backendID;
  std::optional<bool> isUnpaired;
  std::optional<std::string> pairingSequence;

  bool operator==(const TetherCamera&) const = default;
};

enum class TetherProperty { iso, aperture, shutterSpeed, exposureCompensation, whiteBalance,
                            focusMode, battery };
std::string_view rawValue(TetherProperty p);
std::optional<TetherProperty> tetherPropertyFromRaw(std::string_view text);
const std::vector<TetherProperty>& allTetherProperties();
/// The label the window shows ("Exposure comp.").
std::string_view title(TetherProperty p);

struct PropertyValue {
  std::int64_t raw = 0;
  std::string display;
  bool operator==(const PropertyValue&) const = default;
};

struct PropertyState {
  TetherProperty property = TetherProperty::iso;
  PropertyValue current;
  std::vector<PropertyValue> choices;
  bool isWritable = false;
  bool operator==(const PropertyState&) const = default;
};

/// The two fixed extension sets that tell RAW and JPEG (HEIF counts as JPEG) files apart.
struct FrameKinds {
  static const std::unordered_set<std::string>& raw();
  static const std::unordered_set<std::string>& jpeg();
};

struct IncomingFile {
  enum class Kind { raw, jpeg, other };
  using Instant = std::chrono::system_clock::time_point;

  std::string cameraID;
  std::string objectID;
  std::string name;
  std::optional<std::int64_t> byteCount;
  std::optional<Instant> captureDate;
  std::optional<std::filesystem::path> localURL;

  /// Lower-cased text after the last dot of `name`; empty when there is none.
  std::string fileExtension() const;
  /// `name` without its extension and the dot before it.
  std::string stem() const;
  Kind kind() const;
  /// "cameraID|name|byteCount|seconds since 1970" (-1 for an absent value).
  std::string fingerprint() const;

  bool operator==(const IncomingFile&) const = default;
};

struct DiscoveryEvent {
  struct Added { TetherCamera camera; bool operator==(const Added&) const = default; };
  struct Removed { std::string cameraID; bool operator==(const Removed&) const = default; };
  std::variant<Added, Removed> value;

  static DiscoveryEvent added(TetherCamera c) { return {Added{std::move(c)}}; }
  static DiscoveryEvent removed(std::string id) { return {Removed{std::move(id)}}; }
  bool operator==(const DiscoveryEvent&) const = default;
};

struct CameraEvent {
  struct NewFile { IncomingFile file; };
  struct Disconnected { std::optional<TetherError> error; };
  struct Warning { TetherError error; };
  struct Ready {};
  struct PropertiesChanged {};
  std::variant<NewFile, Disconnected, Warning, Ready, PropertiesChanged> value;

  static CameraEvent newFile(IncomingFile f) { return {NewFile{std::move(f)}}; }
  static CameraEvent disconnected(std::optional<TetherError> e = std::nullopt) {
    return {Disconnected{std::move(e)}};
  }
  static CameraEvent warning(TetherError e) { return {Warning{std::move(e)}}; }
  static CameraEvent ready() { return {Ready{}}; }
  static CameraEvent propertiesChanged() { return {PropertiesChanged{}}; }
};

struct LiveViewRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const LiveViewRect&) const = default;
};

/// One live-view JPEG with its timing on the tether clock.
struct LiveViewFrame {
  std::vector<std::uint8_t> jpeg;
  std::int64_t sequence = 0;
  std::int64_t headerLength = 0;
  std::vector<std::uint8_t> headerPrefix;
  double requestedAt = 0;
  double receivedAt = 0;
  std::optional<LiveViewRect> focusArea;

  double transferTime() const { return receivedAt - requestedAt; }
  bool operator==(const LiveViewFrame&) const = default;
};

struct LiveViewState {
  enum class Case { failed, off, starting, running, pausedForShot };
  Case kase = Case::off;
  std::optional<TetherError> error;  // failed only

  static LiveViewState failed(TetherError e) { return {Case::failed, std::move(e)}; }
  static LiveViewState off() { return {Case::off, std::nullopt}; }
  static LiveViewState starting() { return {Case::starting, std::nullopt}; }
  static LiveViewState running() { return {Case::running, std::nullopt}; }
  static LiveViewState pausedForShot() { return {Case::pausedForShot, std::nullopt}; }
  bool operator==(const LiveViewState&) const = default;
};

}  // namespace zelto
