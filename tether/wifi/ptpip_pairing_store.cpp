/*
 * Keeps pairing records as one JSON object in the user defaults, keyed by camera id, and derives a
 * camera's pairing status. Callers load the map, change it and save it whole; entries that cannot
 * be decoded are hidden from them but survive the save.
 */
#include "tether/wifi/ptpip_pairing_store.h"

#include "tether/wifi/reference_date.h"

namespace zelto {

namespace {

// A missing value and one that is not an object are treated alike, as nothing stored.
std::optional<Json> storedObject(const UserDefaults& defaults) {
  auto stored = defaults.value(PTPIPPairingStore::key);
  if (!stored || !stored->is_object()) return std::nullopt;
  return stored;
}

}  // namespace

Json PTPIPPairingStore::Record::json() const {
  Json j = Json::object();
  j["state"] = state == State::paired ? "paired" : "other";
  if (cameraGUID) j["cameraGUID"] = *cameraGUID;
  j["date"] = referenceSeconds(date);
  return j;
}

// An unknown state rejects the whole entry instead of becoming `other`, so save() keeps it as it
// was. The GUID may be missing or null.
std::optional<PTPIPPairingStore::Record> PTPIPPairingStore::Record::decode(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto state = j.find("state");
  const auto date = j.find("date");
  const auto guid = j.find("cameraGUID");
  if (state == j.end() || !state->is_string() || date == j.end() || !date->is_number()) return std::nullopt;
  if (guid != j.end() && !guid->is_string() && !guid->is_null()) return std::nullopt;
  Record r;
  const std::string s = state->get<std::string>();
  if (s == "paired") r.state = State::paired;
  else if (s == "other") r.state = State::other;
  else return std::nullopt;
  if (guid != j.end() && guid->is_string()) r.cameraGUID = guid->get<std::string>();
  r.date = fromReferenceSeconds(date->get<double>());
  return r;
}

std::map<std::string, PTPIPPairingStore::Record> PTPIPPairingStore::load() const {
  std::map<std::string, Record> out;
  const auto stored = storedObject(defaults);
  if (!stored) return out;
  for (const auto& [id, value] : stored->items())
    if (auto record = Record::decode(value)) out.emplace(id, std::move(*record));
  return out;
}

// A readable entry missing from `records` is dropped, so erasing an id and saving deletes it. An
// unreadable entry keeps its id even against a new record.
void PTPIPPairingStore::save(const std::map<std::string, Record>& records) const {
  Json out = Json::object();
  if (const auto stored = storedObject(defaults))
    for (const auto& [id, value] : stored->items())
      if (!Record::decode(value)) out[id] = value;  // unreadable here: kept for the version that wrote it
  for (const auto& [id, record] : records)
    if (!out.contains(id)) out[id] = record.json();
  try {
    defaults.set(key, std::move(out));
  } catch (const std::exception&) {  // a write that fails leaves the old value
  }
}

PTPIPPairingStatus PTPIPPairingStore::status(const std::optional<Record>& record,
                                             std::optional<bool> advertisedPairingMode, bool restrictedToPairing) {
  // A record outranks what the camera advertises: `other` gives pairedWithAnotherComputer even in
  // pairing mode. The restricted flag counts only when both are absent.
  if (record)
    return record->state == Record::State::paired ? PTPIPPairingStatus::paired
                                                  : PTPIPPairingStatus::pairedWithAnotherComputer;
  if (advertisedPairingMode) return *advertisedPairingMode ? PTPIPPairingStatus::needsPairing : PTPIPPairingStatus::paired;
  return restrictedToPairing ? PTPIPPairingStatus::needsPairing : PTPIPPairingStatus::unknown;
}

}  // namespace zelto
