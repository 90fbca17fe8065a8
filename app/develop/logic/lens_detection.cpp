// app/develop/lens_detection.cpp
#include "app/develop/logic/lens_detection.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "metadata/metadata_reader.h"
#include "profiles/lens_dng.h"

namespace zelto::LensDetection {
namespace {

// The parameter is unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold for non-ASCII bytes.
std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Read errors end here as an empty result, so each caller decides what they mean: detect stops
// with a message, chosen goes on with empty metadata.
std::optional<PhotoMetadata> metadataOf(const std::filesystem::path& file) {
  try {
    return MetadataReader::readWithSidecar(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string quoted(const std::string& s) {
  return "\u201c" + s + "\u201d";
}

}  // namespace

LensLookup detect(const std::filesystem::path& file, LensLibrary& library) {
  // Comparing in lower case lets ".DNG" and ".dng" both match.
  if (lowered(file.extension().string()) == ".dng") {
    // This comes before the database check, so an embedded profile works with no database
    // installed. A DNG without one falls through to the lookup by metadata.
    if (auto p = LensDNG::profileOfFile(file))
      return {p, "Using the correction profile embedded in the DNG."};
  }
  if (!library.hasDatabase()) return {std::nullopt, noDatabase};
  const std::optional<PhotoMetadata> m = metadataOf(file);
  if (!m) return {std::nullopt, "Could not read the photo's metadata."};
  const std::string lens = m->lens.value_or("");
  // Missing text fields are passed as empty strings and missing numbers as 0.
  auto profile = library.profile(m->cameraMake.value_or(""), m->cameraModel.value_or(""), lens,
                                 float(m->focalLength.value_or(0)), float(m->aperture.value_or(0)));
  if (profile) return {profile, "Matched " + quoted(lens) + "."};
  return {std::nullopt, "No profile found for " + quoted(lens.empty() ? "unknown lens" : lens) +
                            ". Search for the lens below."};
}

LensLookup chosen(const std::filesystem::path& file, const LensInfo& lens, LensLibrary& library) {
  const PhotoMetadata m = metadataOf(file).value_or(PhotoMetadata{});
  auto profile =
      library.profileForLens(lens, m.cameraMake.value_or(""), m.cameraModel.value_or(""),
                             float(m.focalLength.value_or(0)), float(m.aperture.value_or(0)));
  if (profile) return {profile, "Using " + quoted(lens.model) + "."};
  return {std::nullopt, "That lens has no calibration data."};
}

namespace {

// The maker must be a whole first word of the model, ignoring case: "SIGMA 35mm" says "Sigma",
// "Sigmatic 35mm" does not. An empty maker counts as said, which keeps a leading space out of the
// title.
bool modelSaysMaker(const LensInfo& l) {
  if (l.maker.empty()) return true;
  if (l.model.size() < l.maker.size()) return false;
  for (std::size_t i = 0; i < l.maker.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(l.model[i])) != std::tolower(static_cast<unsigned char>(l.maker[i]))) {
      return false;
    }
  }
  return l.model.size() == l.maker.size() || l.model[l.maker.size()] == ' ';
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

/// A number as short as it can be written with up to three decimals.
std::string shortNumber(float value) {
  // std::to_string writes six decimals, so trailing zeros are cut and then a bare point: 1.5 goes
  // from "1.500000" to "1.5", and 50 from "50.000000" through "50." to "50".
  std::string s = std::to_string(std::round(double(value) * 1000) / 1000);
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string focalText(const std::optional<LensInfo::Range>& r) {
  if (!r) return "no calibration";
  // A fixed focal length has equal bounds and is written once, as "50 mm" rather than as a range.
  if (r->lowerBound == r->upperBound) return shortNumber(r->lowerBound) + " mm";
  return shortNumber(r->lowerBound) + "\u2013" + shortNumber(r->upperBound) + " mm";
}

}  // namespace

std::vector<ResultRow> resultRows(const std::vector<LensInfo>& lenses) {
  std::vector<ResultRow> rows;
  for (const LensInfo& l : lenses) rows.push_back({modelSaysMaker(l) ? l.model : l.maker + " " + l.model, ""});
  // Rows and lenses share their indices, so the order must not change between the two loops. A row
  // with a unique title keeps an empty detail. Two rows of one title with crop factors 1 and 1.5
  // but equal mounts and focal ranges get "crop 1" and "crop 1.5".
  for (std::size_t i = 0; i < rows.size(); ++i) {
    bool mounts = false, crop = false, focal = false;
    for (std::size_t j = 0; j < rows.size(); ++j) {
      // Fully equal lenses would set no flag and stay indistinguishable, so repeats have to be
      // removed beforehand with withoutRepeats.
      if (j == i || rows[j].title != rows[i].title) continue;
      mounts = mounts || lenses[j].mounts != lenses[i].mounts;
      crop = crop || lenses[j].cropFactor != lenses[i].cropFactor;
      focal = focal || lenses[j].focalRange != lenses[i].focalRange;
    }
    std::vector<std::string> parts;
    if (mounts) parts.push_back(lenses[i].mounts.empty() ? "no mount" : joined(lenses[i].mounts, ", "));
    if (crop) parts.push_back("crop " + shortNumber(lenses[i].cropFactor));
    if (focal) parts.push_back(focalText(lenses[i].focalRange));
    rows[i].detail = joined(parts, " \u00b7 ");
  }
  return rows;
}

std::vector<LensInfo> withoutRepeats(std::vector<LensInfo> lenses) {
  std::vector<LensInfo> out;
  for (LensInfo& l : lenses) {
    // The first occurrence stays and the order is kept. The lens is moved only after the search
    // has compared it.
    if (std::find(out.begin(), out.end(), l) == out.end()) out.push_back(std::move(l));
  }
  return out;
}

}  // namespace zelto::LensDetection
