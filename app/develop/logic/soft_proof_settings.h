// app/develop/logic/soft_proof_settings.h: the soft-proof state, its targets, and
// how it becomes the render engine's display transform.
//
// A `ProofProfile` is one of three built-in RGB spaces or an installed ICC
// file; `SoftProofSettings` is the whole soft-proof state, which the
// develop model keeps in memory only (no stored form). `SoftProofCache`
// turns the settings, the HDR-preview switch and the screen into the
// display transform of each frame: it is rebuilt only when one of them,
// or the proof profile's file, changed, so frames reuse one transform and
// the engine's lookup tables keyed by it. With HDR preview on a screen of
// headroom above 1 the extended-range transform wins and no proof is
// shown; an installed profile that cannot be read shows the photo
// unproofed until the file is readable again. None means "no conversion".
//
// Example:
//   SoftProofSettings s;  s.enabled = true;  s.gamutWarning = true;
//   SoftProofCache cache;
//   std::optional<DisplayTransform> t = cache.transform(s, false, nullptr, 1.0f);
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/display_transform.h"

namespace zelto {

struct ProofProfile {
  enum class Kind { sRGB, displayP3, adobeRGB, installed };
  Kind kind = Kind::sRGB;
  std::filesystem::path url;  // installed profiles only
  std::string name;

  /// "builtin:sRGB", "builtin:displayP3", "builtin:adobeRGB" or "file:" + path.
  std::string id() const;
  /// sRGB IEC61966-2.1, Display P3, Adobe RGB (1998), in this order.
  static const std::vector<ProofProfile>& builtins();
  /// The printer and display profiles of `folders` (default: this
  /// desktop's colour folders), without those named exactly like a
  /// built-in, sorted by name ignoring case (stable). Blocks on disk.
  static std::vector<ProofProfile> listInstalled(std::optional<std::vector<std::filesystem::path>> folders = {});
  /// The menu's text for each of `profiles`: the name; where others bear
  /// the same name, followed by what sets the file apart in brackets (its
  /// name, else its folder's name and its name, else its path), the name
  /// cut short first so the entry stays about a menu's width.
  /// Example: {"Press" at a/coated.icc, "Press" at b/plain.icc} gives
  /// {"Press (coated.icc)", "Press (plain.icc)"}.
  static std::vector<std::string> menuTitles(const std::vector<ProofProfile>& profiles);
  bool operator==(const ProofProfile&) const = default;
};

struct SoftProofSettings {
  bool enabled = false;
  ProofProfile profile = ProofProfile::builtins().front();
  RenderingIntent intent = RenderingIntent::relativeColorimetric;
  bool blackPointCompensation = true;
  bool simulatePaperAndInk = false;
  bool gamutWarning = false;

  /// Every field with its value; unequal settings never read alike.
  std::string description() const;
  bool operator==(const SoftProofSettings&) const = default;
};

/// The warning the proof carries: magenta, 0.85, threshold 0.03.
GamutWarning proofGamutWarning();

class SoftProofCache {
 public:
  /// Opens an installed profile's file; default: `ProfileFileCache::shared()`.
  using Opener = std::function<std::shared_ptr<const ColorSpace>(const std::filesystem::path&)>;
  explicit SoftProofCache(Opener open = {});

  /// The frame's display transform; none when it would be the identity.
  std::optional<DisplayTransform> transform(const SoftProofSettings& settings, bool useEDR,
                                            std::shared_ptr<const ColorSpace> screen, float headroom);
  /// Transforms built so far (tests).
  int builds() const { return builds_; }

 private:
  struct Key {
    std::string settings;
    bool edr = false;
    const ColorSpace* screen = nullptr;
    float headroom = 1;
    const ColorSpace* proof = nullptr;
    bool operator==(const Key&) const = default;
  };
  std::shared_ptr<const ColorSpace> proofSpace(const SoftProofSettings& s) const;

  Opener open_;
  std::optional<Key> key_;
  std::shared_ptr<const ColorSpace> keptScreen_, keptProof_;  // keep the key's pointers alive
  std::optional<DisplayTransform> cached_;
  int builds_ = 0;
};

}  // namespace zelto
