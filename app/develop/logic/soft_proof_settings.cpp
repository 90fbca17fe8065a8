// app/develop/logic/soft_proof_settings.cpp: proof targets and the cached display transform.
#include "app/develop/logic/soft_proof_settings.h"

#include <algorithm>

#include "platform/color/installed_profiles.h"
#include "platform/core/collation.h"
#include "platform/core/unicode.h"

namespace zelto {
namespace {

// These names go into id() and description(), and the latter is part of the key in SoftProofCache,
// so each kind needs a distinct name.
const char* kindName(ProofProfile::Kind k) {
  switch (k) {
    case ProofProfile::Kind::sRGB: return "sRGB";
    case ProofProfile::Kind::displayP3: return "displayP3";
    case ProofProfile::Kind::adobeRGB: return "adobeRGB";
    case ProofProfile::Kind::installed: return "installed";
  }
  return "";
}

const char* intentName(RenderingIntent i) {
  switch (i) {
    case RenderingIntent::perceptual: return "perceptual";
    case RenderingIntent::relativeColorimetric: return "relativeColorimetric";
    case RenderingIntent::saturation: return "saturation";
    case RenderingIntent::absoluteColorimetric: return "absoluteColorimetric";
  }
  return "";
}

const char* yesNo(bool b) { return b ? "true" : "false"; }

}  // namespace

// An installed profile is identified by its path, not its name, so two files with the same profile
// name keep separate ids.
std::string ProofProfile::id() const {
  if (kind == Kind::installed) return "file:" + url.string();
  return std::string("builtin:") + kindName(kind);
}

const std::vector<ProofProfile>& ProofProfile::builtins() {
  static const std::vector<ProofProfile> list = {{Kind::sRGB, {}, "sRGB IEC61966-2.1"},
                                                 {Kind::displayP3, {}, "Display P3"},
                                                 {Kind::adobeRGB, {}, "Adobe RGB (1998)"}};
  return list;
}

// Without folders the search uses profileFolders(); an empty list counts as given and is passed on
// as it is.
std::vector<ProofProfile> ProofProfile::listInstalled(std::optional<std::vector<std::filesystem::path>> folders) {
  std::vector<ProofProfile> out;
  for (InstalledProfile& p : listInstalledProfiles(folders ? *folders : profileFolders())) {
    // An installed file whose name exactly equals a built-in one is left out, so the built-in
    // entry stands for it.
    const bool builtinName = std::any_of(builtins().begin(), builtins().end(),
                                         [&](const ProofProfile& b) { return b.name == p.name; });
    if (!builtinName) out.push_back({Kind::installed, std::move(p.path), std::move(p.name)});
  }
  // Stable, so profiles with equal names keep the order in which they were listed.
  std::stable_sort(out.begin(), out.end(), [](const ProofProfile& a, const ProofProfile& b) {
    return localizedStandardCompare(a.name, b.name) < 0;
  });
  return out;
}

namespace {

// The widest menu entry a disambiguated title makes, in characters.
constexpr std::size_t kTitleWidth = 72;

/// What sets `profiles[i]`'s file apart from the other files of its name.
std::string fileSuffix(const std::vector<ProofProfile>& profiles, std::size_t i) {
  // Level 0 is the file name, level 1 adds the parent folder, and level 2 is the whole path.
  const auto part = [&](const std::filesystem::path& url, int level) {
    if (level == 0) return url.filename().string();
    if (level == 1) return (url.parent_path().filename() / url.filename()).string();
    return url.string();
  };
  // The shortest form that no other profile of the same name shares wins. For a/X/p.icc and
  // b/Y/p.icc the file names are equal, so the results are X/p.icc and Y/p.icc.
  for (int level = 0; level < 2; ++level) {
    const std::string mine = part(profiles[i].url, level);
    const bool shared = std::any_of(profiles.begin(), profiles.end(), [&](const ProofProfile& o) {
      return &o != &profiles[i] && o.name == profiles[i].name && part(o.url, level) == mine;
    });
    if (!shared) return mine;
  }
  return part(profiles[i].url, 2);
}

/// The last `maxBytes` bytes of `text` or fewer (never part of a
/// character), behind an ellipsis when anything was left out: of a path,
/// the end says the most.
std::string endOf(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // The cut may land inside a UTF-8 character; the loop below then moves forward past continuation
  // bytes, so the result gets shorter, never longer. "profiles/press.icc" with 9 bytes gives
  // "…press.icc".
  std::size_t from = text.size() - maxBytes;
  while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  return "\u2026" + text.substr(from);
}

}  // namespace

// Adds exactly one title per profile in the same order, so an index into the result is also an
// index into `profiles`.
std::vector<std::string> ProofProfile::menuTitles(const std::vector<ProofProfile>& profiles) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    const ProofProfile& p = profiles[i];
    // The count includes the profile itself, hence more than 1.
    const bool named = std::count_if(profiles.begin(), profiles.end(),
                                     [&](const ProofProfile& o) { return o.name == p.name; }) > 1;
    if (!named) {
      out.push_back(p.name);
      continue;
    }
    const std::string suffix = endOf(singleLineText(fileSuffix(profiles, i), kTitleWidth), kTitleWidth / 2);
    // The 3 covers the space and the two parentheses: the suffix "press.icc" takes 9 + 3, which
    // leaves 60 for the name.
    const std::size_t room = std::max<std::size_t>(16, kTitleWidth - std::min(kTitleWidth, suffix.size() + 3));
    std::string name = singleLineText(p.name, room);
    // The ellipsis needs a place of its own, so a shortened name is cut again at one less than
    // `room`.
    if (name != p.name) name = singleLineText(name, room - 1) + "\u2026";
    out.push_back(name + " (" + suffix + ")");
  }
  return out;
}

// SoftProofCache::transform compares this text to notice changed settings. A new field that
// affects the transform must be added here, or the cache would return the old result.
std::string SoftProofSettings::description() const {
  std::string s = "SoftProofSettings(enabled: ";
  s += yesNo(enabled);
  s += ", profile: (kind: ";
  s += kindName(profile.kind);
  s += ", url: \"" + profile.url.string() + "\", name: \"" + profile.name + "\")";
  s += ", intent: ";
  s += intentName(intent);
  s += ", blackPointCompensation: ";
  s += yesNo(blackPointCompensation);
  s += ", simulatePaperAndInk: ";
  s += yesNo(simulatePaperAndInk);
  s += ", gamutWarning: ";
  s += yesNo(gamutWarning);
  return s + ")";
}

GamutWarning proofGamutWarning() { return GamutWarning{{1, 0, 1}, 0.85f, 0.03f}; }

// An empty opener is replaced by the shared profile cache, so proofSpace can call open_ without a
// check.
SoftProofCache::SoftProofCache(Opener open) : open_(std::move(open)) {
  if (!open_) open_ = [](const std::filesystem::path& p) { return ProfileFileCache::shared().open(p); };
}

std::shared_ptr<const ColorSpace> SoftProofCache::proofSpace(const SoftProofSettings& s) const {
  switch (s.profile.kind) {
    case ProofProfile::Kind::sRGB: return ColorSpace::sRGB();
    case ProofProfile::Kind::displayP3: return ColorSpace::displayP3();
    case ProofProfile::Kind::adobeRGB: return ColorSpace::adobeRGB();
    case ProofProfile::Kind::installed: return open_(s.profile.url);
  }
  return nullptr;
}

// Keeps one result, the latest. nullopt means that the transform would be the identity, and it is
// cached like any other result.
std::optional<DisplayTransform> SoftProofCache::transform(const SoftProofSettings& settings, bool useEDR,
                                                          std::shared_ptr<const ColorSpace> screen, float headroom) {
  // Extended range takes precedence over proofing: when it is on, no proof space is opened and the
  // settings do not shape the transform.
  const bool edr = useEDR && headroom > 1.0f;
  // Resolved before the key is compared, so a profile that the opener returns as a new object
  // causes a rebuild even when its path is the same.
  std::shared_ptr<const ColorSpace> proof = !edr && settings.enabled ? proofSpace(settings) : nullptr;
  Key key{settings.description(), edr, screen.get(), headroom, proof.get()};
  if (key_ == key) return cached_;
  ++builds_;
  key_ = std::move(key);
  // The key holds bare addresses. Keeping both spaces alive stops a new one from being allocated
  // at an old address and matching the key by mistake.
  keptScreen_ = screen;
  keptProof_ = proof;
  if (edr) {
    cached_ = DisplayTransform::extendedDynamicRange(DisplayTransform::EDRColorSpace::extendedLinearDisplayP3, headroom);
    return cached_;
  }
  // Without a screen profile the output is taken to be sRGB.
  DisplayTransform t = DisplayTransform::forSpace(screen ? screen : ColorSpace::sRGB());
  // These values govern the step to the screen; the intent and black point choice from the
  // settings apply to the proof below.
  t.intent = RenderingIntent::relativeColorimetric;
  t.blackPointCompensation = true;
  t.method = DisplayTransform::Method::automatic;
  if (proof) {
    SoftProof p;
    p.profile = proof;
    p.intent = settings.intent;
    p.blackPointCompensation = settings.blackPointCompensation;
    p.simulatePaperAndInk = settings.simulatePaperAndInk;
    if (settings.gamutWarning) p.gamutWarning = proofGamutWarning();
    t.softProof = std::move(p);
  }
  cached_ = t.isIdentity() ? std::nullopt : std::optional(std::move(t));
  return cached_;
}

}  // namespace zelto
