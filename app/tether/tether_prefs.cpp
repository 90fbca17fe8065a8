/*
 * Converts tether preferences and saved cameras to and from JSON values; reading and writing the
 * store is left to the caller. encodePrefs and decodePrefs mirror each other key by key, so a key
 * added to one needs its counterpart in the other. Preferences are accepted or refused as a whole,
 * while a camera list keeps its good entries and raises a flag.
 */
#include "app/tether/tether_prefs.h"

#include <cctype>
#include <cmath>

namespace zelto {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TetherPrefs TetherPrefs::fallback(const std::string& today) {
  TetherPrefs p;
  p.sessionName = "Session " + today;
  return p;
}

// Checks shape alone: hyphens at indexes 8, 13, 18 and 23, hex digits of either case elsewhere, so
// the groups are 8-4-4-4-12. UUID version and variant bits are not examined.
bool isUUIDText(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::optional<Json> encodePrefs(const TetherPrefs& p) {
  // JSON has no notation for NaN or infinity, so these are refused before any key is written.
  for (double v : {p.captureDelay, p.intervalSeconds, p.liveGhost}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  Json j = Json::object();
  j["sessionName"] = p.sessionName;
  // An unset optional leaves its key out instead of storing null.
  if (p.customFolder) j["customFolder"] = p.customFolder->string();
  j["template"] = p.filenameTemplate;
  j["pairPolicy"] = std::string(rawValue(p.pairPolicy));
  j["captureDelay"] = p.captureDelay;
  j["intervalCount"] = p.intervalCount;
  j["intervalSeconds"] = p.intervalSeconds;
  j["applyPreset"] = p.applyPreset;
  if (p.presetID) j["presetID"] = upper(*p.presetID);
  if (p.hotFolder) j["hotFolder"] = p.hotFolder->string();
  if (p.cameraID) j["cameraID"] = *p.cameraID;
  j["liveGrid"] = p.liveGrid;
  j["liveCross"] = p.liveCross;
  j["liveGhost"] = p.liveGhost;
  j["liveDebug"] = p.liveDebug;
  return j;
}

std::optional<TetherPrefs> decodePrefs(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  // Exceptions from the member readers end in the catch below, so callers see nullopt for a bad
  // record and p is discarded half filled.
  try {
    TetherPrefs p;
    p.sessionName = requireString(j, "sessionName");
    if (auto f = readOptionalString(j, "customFolder")) p.customFolder = std::filesystem::path(*f);
    p.filenameTemplate = requireString(j, "template");
    auto policy = pairPolicyFromRaw(requireString(j, "pairPolicy"));
    if (!policy) return std::nullopt;
    p.pairPolicy = *policy;
    p.captureDelay = requireDouble(j, "captureDelay");
    p.intervalCount = requireInt(j, "intervalCount");
    p.intervalSeconds = requireDouble(j, "intervalSeconds");
    const Json& apply = requireMember(j, "applyPreset");
    if (!apply.is_boolean()) return std::nullopt;
    p.applyPreset = apply.get<bool>();
    p.presetID = readOptionalString(j, "presetID");
    if (p.presetID && !isUUIDText(*p.presetID)) return std::nullopt;
    // Lower-case ids are accepted but normalised, which keeps comparisons with re-encoded records
    // equal.
    if (p.presetID) p.presetID = upper(*p.presetID);
    if (auto f = readOptionalString(j, "hotFolder")) p.hotFolder = std::filesystem::path(*f);
    p.cameraID = readOptionalString(j, "cameraID");
    // The live view keys are read with fallbacks that match the defaults in TetherPrefs; change
    // both together.
    p.liveGrid = readBool(j, "liveGrid", true);
    p.liveCross = readBool(j, "liveCross", false);
    p.liveGhost = readDouble(j, "liveGhost", 0.0);
    p.liveDebug = readBool(j, "liveDebug", false);
    if (!std::isfinite(p.captureDelay) || !std::isfinite(p.intervalSeconds) || !std::isfinite(p.liveGhost)) {
      return std::nullopt;
    }
    return p;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

SavedCamerasRead decodeSavedCameras(const Json& j) {
  SavedCamerasRead read;
  // An empty array is a valid, undamaged list; a value of another type, null included, gives no
  // cameras and damaged set.
  if (!j.is_array()) {
    read.damaged = true;
    return read;
  }
  for (const Json& entry : j) {
    if (auto camera = PTPIPSavedCamera::decode(entry)) {
      read.cameras.push_back(*camera);
    } else {
      read.damaged = true;
    }
  }
  return read;
}

Json encodeSavedCameras(const std::vector<PTPIPSavedCamera>& cameras) {
  Json j = Json::array();
  for (const PTPIPSavedCamera& c : cameras) j.push_back(c.json());
  return j;
}

}  // namespace zelto
