// files/xmp_sidecar.h: rating, flag, label and place in XMP sidecars.
//
// Photo files are never modified; their rating, colour label and pick/
// reject flag also live in "<name>.xmp" next to them, where other photo
// software finds them: rating and label as xmp:Rating / xmp:Label (XMP
// basic), the flag as zt:Flag in our own namespace. The place names other
// software stored (IPTC Core Location, Photoshop City/State/Country) are
// read only. Prefixes are resolved through the xmlns attributes in scope,
// never assumed. Documents with a DOCTYPE are refused (no DTD, no entity
// of any kind is ever expanded). Readers never report errors; the writer
// reads, merges and replaces the file atomically, keeping every node it
// does not own. Every sidecar write in the application goes through the
// one `SidecarWriter`, which runs its calls one after another; one call may
// write several sidecars side by side, the updates of each file never
// overlapping.
//
// Example:
//   SidecarWriter writer;
//   auto failures = writer.write({"/p/IMG_1.CR2"}, 4, Flag::pick, std::nullopt);
//   XMPSidecar::read("/p/IMG_1.CR2")->rating == 4
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_types.h"
#include "platform/core/error.h"

namespace pugi {
class xml_node;
}  // namespace pugi

namespace zelto {

namespace LocationReader {
/// Place texts of a photo: sub-location, city, province or state, country.
struct PlaceFields {
  std::optional<std::string> location;
  std::optional<std::string> city;
  std::optional<std::string> region;
  std::optional<std::string> country;
  bool isEmpty() const { return !location && !city && !region && !country; }
  bool operator==(const PlaceFields&) const = default;
};
}  // namespace LocationReader

/// Why a sidecar could not be merged: not XML, a document type
/// declaration, no rdf:Description element, or merged bytes that would not
/// read back as what was written.
class SidecarError : public Error {
 public:
  enum class Case { notXML, hasDocumentType, noDescription, notReadBack };
  SidecarError(Case c, const std::string& message, std::filesystem::path url = {})
      : Error(message), kase(c), url(std::move(url)) {}
  Case kase;
  std::filesystem::path url;  // the sidecar file, where the thrower knows it
};

namespace XMPSidecar {

inline constexpr std::string_view rdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view xmpNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view xmpVariantNamespace = "http://ns.adobe.com/xmp/1.0/";
inline constexpr std::string_view iptcCoreNamespace = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
inline constexpr std::string_view photoshopNamespace = "http://ns.adobe.com/photoshop/1.0/";
/// Our own namespace (prefix "zt"). Fixed for good: sidecars carry it.
inline constexpr std::string_view appNamespace = "http://ns.zelto.app/xmp/1.0/";
extern const std::string_view emptyPacket;

struct Values {
  std::optional<std::int64_t> rating;
  std::optional<Flag> flag;
  std::optional<ColorLabel> label;
  bool operator==(const Values&) const = default;
};

/// The photo's path with its last extension replaced by "xmp".
std::filesystem::path sidecarURL(const std::filesystem::path& photo);
/// Nothing when there is no readable sidecar with a description element.
std::optional<Values> read(const std::filesystem::path& photo);
/// Nothing when there is no such sidecar or all four fields are blank.
std::optional<LocationReader::PlaceFields> readPlace(const std::filesystem::path& photo);
/// "Red" … "Purple"; empty for none.
std::string_view labelName(ColorLabel label);

}  // namespace XMPSidecar

class SidecarWriter {
 public:
  /// Writes the given values into each photo's sidecar (absent values stay
  /// as they are). Each photo fails on its own; the result maps the photos
  /// that failed to the error's text.
  std::map<std::filesystem::path, std::string> write(
      const std::vector<std::filesystem::path>& photos, std::optional<std::int64_t> rating,
      std::optional<Flag> flag, std::optional<ColorLabel> label);
  /// `write`, giving each failure as the error it threw, for a caller that
  /// tells a refusal of the file (SidecarError, FsError notRegularFile or
  /// tooLarge) from a write that failed (FsError of the disk). Up to
  /// `sideBySide` sidecars (below 1: one) are written at a time, each on a
  /// thread of its own, for a slow share whose every open waits on its
  /// server.
  std::map<std::filesystem::path, std::exception_ptr> writeEach(
      const std::vector<std::filesystem::path>& photos, std::optional<std::int64_t> rating,
      std::optional<Flag> flag, std::optional<ColorLabel> label, std::size_t sideBySide = 1);

  /// The one read-merge-write path of every sidecar write: loads the
  /// photo's sidecar (the empty packet when there is none), hands its
  /// rdf:Description element to `change`, and when `change` returns true
  /// replaces the file atomically with the re-indented document; when it
  /// returns false nothing is written (and no file is created). Updates of
  /// one sidecar file never overlap, whichever writer or thread makes them,
  /// so a RAW and a JPEG sharing one sidecar lose no change. Throws FsError
  /// when the file cannot be read (other than missing) or written,
  /// SidecarError when it is refused or has no Description element, and
  /// whatever `change` throws; the file is then untouched. `readBack`, when
  /// given, is handed the Description of the bytes about to replace the
  /// file, parsed back as any reader parses them, and throws when they do
  /// not hold what `change` wrote; the file is then untouched too.
  static void update(const std::filesystem::path& photo,
                     const std::function<bool(pugi::xml_node description)>& change,
                     const std::function<void(pugi::xml_node description)>& readBack = {});

  /// `update` of many photos with one `change`, which may run on several
  /// threads at once (for different sidecars). Photos that share a sidecar
  /// are written once, as the first of them, and share its outcome. At most
  /// `concurrency` sidecars (below 1: one) are read, merged and written at
  /// a time, started in list order; the waits for the disk are shared by
  /// groups of sidecars. The result holds, for each photo in order, the
  /// error `update` would have thrown, or null.
  static std::vector<std::exception_ptr> updateAll(
      const std::vector<std::filesystem::path>& photos,
      const std::function<bool(pugi::xml_node description)>& change, int concurrency,
      const std::function<void(pugi::xml_node description)>& readBack = {});

 private:
  void writeSidecar(const std::filesystem::path& photo, std::optional<std::int64_t> rating,
                    std::optional<Flag> flag, std::optional<ColorLabel> label);
  std::mutex serial_;
};

}  // namespace zelto
