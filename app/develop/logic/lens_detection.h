// app/develop/logic/lens_detection.h: finding the lens calibration of a photo.
//
// Sources in order: the correction a DNG file carries, then the lens
// database by the photo's camera and lens metadata (the XMP sidecar merged
// over it). Every outcome is a profile or none plus the one line shown to
// the user. Reads files and the database; run it off the GUI thread.
//
// Example:
//   LensLookup r = LensDetection::detect("/p/IMG_1.CR2", LensLibrary::shared());
//   if (r.profile) use(*r.profile);  show(r.text);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "profiles/lens_library.h"

namespace zelto {

struct LensLookup {
  std::optional<LensProfile> profile;
  std::string text;
};

namespace LensDetection {

inline constexpr const char* noDatabase =
    "The lens database is not installed (Debian package liblensfun-data-v1).";

LensLookup detect(const std::filesystem::path& file, LensLibrary& library);
/// The calibration of a lens the user chose, for the photo's camera, focal
/// length and aperture (unreadable metadata counts as none).
LensLookup chosen(const std::filesystem::path& file, const LensInfo& lens, LensLibrary& library);
/// One row of the lens search results: the title, which may be cut short,
/// and the detail that tells it from a row of the same title.
struct ResultRow {
  std::string title;
  std::string detail;
  bool operator==(const ResultRow&) const = default;
};
/// The result rows: maker, a space and model ("Sigma" is not said twice
/// when the model already begins with it); lenses of the same title are
/// told apart in their details by what differs among them: their mounts,
/// the crop factor of their calibration or their focal range.
std::vector<ResultRow> resultRows(const std::vector<LensInfo>& lenses);
/// The lenses with every repeat of an earlier, equal one left out.
std::vector<LensInfo> withoutRepeats(std::vector<LensInfo> lenses);

}  // namespace LensDetection
}  // namespace zelto
