// tether/hotfolder/backend_catalogue.h: the fixed identifiers and display
// names of the camera backends the tether session can be given.
//
// Identifiers are short lower-case words, unique and constant: every camera
// a backend announces carries its backend's identifier as `backendID`.
// Display names are labels for the user; nothing depends on their text.
//
// Example:
//   camera.backendID == BackendCatalogue::hotFolder.identifier
#pragma once

#include <array>
#include <string_view>

namespace zelto {

struct BackendEntry {
  std::string_view identifier;
  std::string_view displayName;
};

namespace BackendCatalogue {
inline constexpr BackendEntry imageCapture{"imagecapture", "USB (PTP)"};
inline constexpr BackendEntry hotFolder{"hotfolder", "Hot folder"};
inline constexpr BackendEntry ptpip{"ptpip", "Wi-Fi / Ethernet (PTP/IP)"};
inline constexpr BackendEntry mock{"mock", "Mock camera"};
inline constexpr std::array<BackendEntry, 4> all{imageCapture, hotFolder, ptpip, mock};
}  // namespace BackendCatalogue

}  // namespace zelto
