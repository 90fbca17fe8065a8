// tether/wifi/ptpip_pairing_store.h: the pairing records in the user
// defaults.
//
// All records live under "tether.ptpip.pairing.v1" as one JSON object
// whose member names are camera ids:
//   {"ptpip:svc:Z 8":{"state":"paired","cameraGUID":"00a1…","date":787000000.5}}
// "state" is "paired" (this computer paired the camera) or "other" (the
// camera said its profile belongs to another computer); "cameraGUID" is
// left out when there is none; "date" is seconds since 2001-01-01 UTC.
//
// Records are read one by one: a record that does not decode (damaged, or
// written by a newer version) is skipped by `load`, and `save` keeps it
// exactly as stored, even when the new map names the same camera, so it
// is never erased or overwritten. A stored value that is not an object
// reads as no records. Neither operation reports anything.
//
// Example:
//   PTPIPPairingStore store{defaults};
//   auto records = store.load();
//   records["ptpip:10.0.0.5:15740"] = {PTPIPPairingStore::Record::State::paired, guidHex, now};
//   store.save(records);
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/core/dates.h"
#include "platform/defaults/user_defaults.h"
#include "tether/wifi/ptpip_pairing_failure.h"

namespace zelto {

struct PTPIPPairingStore {
  static constexpr const char* key = "tether.ptpip.pairing.v1";

  struct Record {
    enum class State { paired, other };
    State state = State::paired;
    std::optional<std::string> cameraGUID;
    TimePoint date;
    bool operator==(const Record&) const = default;

    Json json() const;
    /// nullopt when `j` is no record this version can read.
    static std::optional<Record> decode(const Json& j);
  };

  UserDefaults& defaults;

  std::map<std::string, Record> load() const;
  void save(const std::map<std::string, Record>& records) const;

  /// A camera's status: its stored record first, then what it advertises
  /// (pairing mode or not), then whether its session was found restricted
  /// to pairing.
  static PTPIPPairingStatus status(const std::optional<Record>& record, std::optional<bool> advertisedPairingMode,
                                   bool restrictedToPairing);
};

}  // namespace zelto
