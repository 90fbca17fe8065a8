// app/develop/lens_detection.cpp
#include "app/develop/logic/lens_detection.h"

#include <algorithm>
#include <cctype>

#include "metadata/metadata_reader.h"
#include "profiles/lens_dng.h"

namespace zelto::LensDetection {
namespace {

std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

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
  if (lowered(file.extension().string()) == ".dng") {
    if (auto p = LensDNG::profileOfFile(file))
      return {p, "Using the correction profile embedded in the DNG."};
  }
  if (!library.hasDatabase()) return {std::nullopt, noDatabase};
  const std::optional<PhotoMetadata> m = metadataOf(file);
  if (!m) return {std::nullopt, "Could not read the photo's metadata."};
  const std::string lens = m->lens.value_or("");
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

std::vector<std::string> resultTitles(const std::vector<LensInfo>& lenses) {
  auto saysMaker = [](const LensInfo& l) {
    if (l.maker.empty()) return true;
    if (l.model.size() < l.maker.size()) return false;
    for (std::size_t i = 0; i < l.maker.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(l.model[i])) != std::tolower(static_cast<unsigned char>(l.maker[i]))) {
        return false;
      }
    }
    return l.model.size() == l.maker.size() || l.model[l.maker.size()] == ' ';
  };
  std::vector<std::string> titles;
  for (const LensInfo& l : lenses) titles.push_back(saysMaker(l) ? l.model : l.maker + " " + l.model);
  std::vector<std::string> out = titles;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (std::count(titles.begin(), titles.end(), titles[i]) < 2 || lenses[i].mounts.empty()) continue;
    std::string mounts;
    for (const std::string& m : lenses[i].mounts) mounts += (mounts.empty() ? "" : ", ") + m;
    out[i] += " (" + mounts + ")";
  }
  return out;
}

}  // namespace zelto::LensDetection
