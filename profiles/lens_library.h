// profiles/lens_library.h: the lensfun lens database, read once per process.
//
// The calibration data for lens distortion, vignetting and lateral
// chromatic aberration come from the lensfun project's XML database
// ("version_1" layout), which the user installs separately. `LensLibrary`
// reads every "*.xml" file of its folders (sorted by name, folder by
// folder) on first use, keeps the result for the life of the process and
// never reports an error: an unreadable folder or file, or a file the XML
// parser rejects before its first lens, is skipped and its name recorded in
// `Database::skippedFiles`; a number that does not parse takes its default,
// and so does one beyond its bound (coefficients beyond ±1000, focal
// lengths, apertures and distances beyond ±100000, crop factors outside
// 0.01 to 100), which keeps every interpolated value finite. Texts that are
// not valid UTF-8 have each undecodable byte replaced by U+FFFD as they are
// read, so names stored in a recipe read back unchanged.
// XML is read with pugixml without DTD processing, so no external entity is
// ever loaded.
//
// Search folders (every one is read; a lens installed twice is listed twice):
//   1. $LENSFUN_DB_PATH, when set, unchanged
//   2. /usr/share/lensfun/version_1 (the distribution package)
//   3. /usr/local/share/lensfun/version_1
//   4. ~/.local/share/lensfun/version_1
//   5. the Zelto data folder's "lensfun/version_1"
//
// Example:
//   if (!LensLibrary::shared().hasDatabase()) tellUser("lensfun database not installed");
//   std::optional<LensProfile> p = LensLibrary::shared().profile(
//       "Canon", "Canon EOS 5D Mark IV", "EF50mm f/1.8 STM", 50, 2.8f);
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "recipe/lens_correction.h"

namespace zelto {

/// One entry of the lens list offered to the user; shown as maker and
/// model joined by a blank.
struct LensInfo {
  struct Range {
    float lowerBound = 0;  // mm
    float upperBound = 0;  // mm
    bool operator==(const Range&) const = default;
  };

  std::string maker;
  std::string model;
  std::vector<std::string> mounts;
  float cropFactor = 1;             // of the calibration camera
  std::optional<Range> focalRange;  // over all samples; none without samples

  /// "maker|model|mount1,mount2" (the separator stays without mounts).
  std::string id() const;
  bool operator==(const LensInfo&) const = default;
};

namespace lens_detail {
struct LensIndex;
}

class LensLibrary {
 public:
  /// One calibration entry.
  struct Sample {
    float focal = 0;     // mm
    float aperture = 0;  // f-number; 0 for distortion and chromatic aberration
    float distance = 0;  // metres; 0 for distortion and TCA, 1000 when a vignetting entry has none
    std::string model;   // "poly3", "poly5", "ptlens", "linear" or "pa", as written
    // distortion poly3 [k1], poly5 [k1, k2], ptlens [a, b, c]; tca
    // [vr, cr, br, vb, cb, bb] (linear: [kr, 0, 0, kb, 0, 0]); vignetting [k1, k2, k3]
    std::vector<float> k;
    bool operator==(const Sample&) const = default;
  };

  struct Camera {
    std::string maker;
    std::vector<std::string> models;  // every non-empty model text, translations included
    std::string mount;
    float cropFactor = 1;  // 1 when absent or unreadable
    bool operator==(const Camera&) const = default;
  };

  struct Lens {
    std::string maker;                // the last maker element wins
    std::string model;                // first untranslated model text, else the first one
    std::vector<std::string> models;  // every non-empty model text, in document order
    std::vector<std::string> mounts;
    float cropFactor = 1;  // of the calibration camera; 1 when absent or unreadable
    std::vector<Sample> distortion;
    std::vector<Sample> tca;
    std::vector<Sample> vignetting;
    bool hasCalibration() const { return !distortion.empty() || !tca.empty() || !vignetting.empty(); }
    bool operator==(const Lens&) const = default;
  };

  struct Database {
    std::vector<Lens> lenses;    // folder by folder, file by file, document order
    std::vector<Camera> cameras; // same order
    std::map<std::string, std::set<std::string>> compat;  // mount → mounts that fit, symmetric
    std::vector<std::filesystem::path> skippedFiles;      // XML files that gave nothing
  };

  /// The process-wide library over `defaultDirectories()`; creating it reads nothing.
  static LensLibrary& shared();

  /// The search folders, computed from the environment at each call.
  static std::vector<std::filesystem::path> defaultDirectories();

  explicit LensLibrary(std::vector<std::filesystem::path> directories = defaultDirectories());
  ~LensLibrary();
  LensLibrary(const LensLibrary&) = delete;
  LensLibrary& operator=(const LensLibrary&) = delete;

  const std::vector<std::filesystem::path>& directories() const { return directories_; }

  /// The database, loading it on the first call (concurrent first callers
  /// wait for the one load). Never fails; an empty database is valid. The
  /// reference stays valid and unchanged for the life of the library.
  const Database& database();

  /// True when the database holds at least one lens.
  bool hasDatabase();

  /// The calibration of the lens that best matches the photo's metadata
  /// (texts empty and numbers 0 when the metadata lacks them), interpolated
  /// for the focal length, aperture and distance (1000 when none). Only
  /// lenses with calibration samples on a mount that fits the camera (when
  /// the camera is found) are scored; nothing when the best score is below
  /// 55 or its samples give no usable calibration.
  std::optional<LensProfile> profile(std::string_view cameraMake, std::string_view cameraModel,
                                     std::string_view lensModel, float focalLength, float aperture,
                                     std::optional<float> distance = std::nullopt);

  /// At most `limit` lenses whose maker, model and mount words start with
  /// every word of `query`, best first (calibrated lenses and higher model
  /// scores first, then by maker and model).
  std::vector<LensInfo> search(std::string_view query, std::size_t limit);

  /// The calibration of the first lens with `lens.id()`, for a manual
  /// choice: no score and no mount test. Nothing when there is no such
  /// lens or it has no usable calibration.
  std::optional<LensProfile> profileForLens(const LensInfo& lens, std::string_view cameraMake,
                                            std::string_view cameraModel, float focalLength,
                                            float aperture,
                                            std::optional<float> distance = std::nullopt);

 private:
  void loadLocked();
  const lens_detail::LensIndex& index();

  std::vector<std::filesystem::path> directories_;
  std::mutex lock_;
  std::optional<Database> database_;
  std::unique_ptr<const lens_detail::LensIndex> index_;
};

/// Reads one lensfun XML document into `into` (appending lenses and
/// cameras, merging mount compatibilities). Returns false, adding nothing,
/// when the parser rejects the document before its first complete lens;
/// what was read before a later error is kept.
bool readLensfunXML(std::string_view xml, LensLibrary::Database& into);

}  // namespace zelto
