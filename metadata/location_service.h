// metadata/location_service.h: positions and place names for the catalog,
// filled in the background.
//
// One `run` makes two passes over the catalog:
//
// - the position pass pages through photos whose files were never checked
//   (100 at a time, ascending ids), reads each file's GPS position and
//   place fields (`LocationReader`) and records them; a file that exists
//   but gives nothing is recorded as checked without a position, a missing
//   file stays unchecked for a later run;
// - the place pass (only while lookup is on) names photos that have a
//   position but no place. It groups them into 0.01-degree cells (about
//   1 km), reuses a name the geocoder gave to any photo of the same cell,
//   and otherwise asks the geocoder once per cell for the cell's centre,
//   never for a photo's exact position: at most one request every 1.2 s,
//   and no request for 900 s after a failed one. "No result" and "only a
//   partial result" are final: the cell's photos are stored with no place
//   and are not asked again. A failure leaves them pending.
//
// Lookup is on when `enabled()` holds: the process has no "ZELTO_SMOKE"
// variable, the user default "lookUpPlaceNames" is not false (a value that
// is not a Boolean counts as on), and the geocoder is available (the
// default is a Nominatim service, platform/net/nominatim_geocoder.h).
// Without a geocoder lookup is off and `lookupOffReason` says so; positions
// and places read from files are still recorded.
//
// The callback `notify` is called when something was stored: at most every
// 2 s while a pass finds something, and once when a pass that stored
// something ends; never by a pass that stored nothing. Requests for a run
// while one is running return at once and make the running one go round
// both passes once more. Catalog errors end the pass; what was stored stays.
// Members block (disk, geocoder, pacing sleeps): call them off the GUI
// thread. A stop ends a run within moments: it ends the pacing wait and the
// geocoder's request in flight, so quitting never waits for the network. State is guarded by the service's mutex, never held while calling
// out.
//
// Example:
//   auto service = std::make_shared<LocationService>(store);
//   pool.submit([service] { service->run([] { refreshViews(); }); }, Priority::background);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "catalog/catalog_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/net/geocoder.h"

namespace zelto {

class LocationService {
 public:
  using Notify = std::function<void()>;

  struct Options {
    std::shared_ptr<Geocoder> geocoder = defaultGeocoder();
    const Clock* clock = &monotonicClock();
    /// Blocks for the given nanoseconds (tests advance a fake clock); when
    /// unset, the pass waits on the steady clock and a stop ends the wait.
    std::function<void(std::int64_t)> sleep;
    /// The switch, read at the start of a run and before each request;
    /// `lookupSwitch(nullptr)` when unset.
    std::function<bool()> lookupOn;
  };

  /// A photo's 0.01-degree cell: floor(value / 0.01) per axis, in double
  /// precision (so latitude −33.8651 is cell −3387 and 0.29 is cell 28).
  struct Cell {
    std::int64_t lat = 0;
    std::int64_t lon = 0;
    static Cell of(double latitude, double longitude);
    bool operator==(const Cell&) const = default;
  };

  /// The outcome of one reverse geocoding.
  struct Geocoded {
    enum class Kind { place, noPlace, failure };
    Kind kind = Kind::failure;
    std::string place;  // with `place`
    bool operator==(const Geocoded&) const = default;
  };

  static constexpr std::int64_t kRequestSpacingNanos = 1'200'000'000;    // 1.2 s
  static constexpr std::int64_t kPauseAfterFailureNanos = 900'000'000'000;  // 900 s
  static constexpr std::int64_t kNotifySpacingNanos = 2'000'000'000;     // 2 s
  static constexpr std::int64_t kPositionBatch = 100;
  static constexpr std::int64_t kPlaceBatch = 2000;

  explicit LocationService(std::shared_ptr<CatalogStore> store);
  LocationService(std::shared_ptr<CatalogStore> store, Options options);

  /// One run of both passes under the running/rerun protocol.
  void run(const Notify& notify, std::stop_token stop = {});
  /// The position pass; the number of photos given a position or place.
  std::int64_t readPendingGPS(const Notify& notify, std::stop_token stop = {});
  /// The place pass.
  void lookUpPending(const Notify& notify, std::stop_token stop = {});
  /// One reverse geocoding of a point; a stop ends the request at once (a
  /// failure).
  Geocoded geocode(double latitude, double longitude, std::stop_token stop = {});

  /// Whether place names are looked up now (see the file comment).
  bool enabled() const;
  /// Why lookup is off when the geocoder is missing; nothing otherwise.
  std::optional<std::string> lookupOffReason() const;
  /// The user's switch: false with "ZELTO_SMOKE" in the environment,
  /// else `defaults`' Boolean "lookUpPlaceNames", else true.
  static bool lookupSwitch(const UserDefaults* defaults);
  /// The place text of a placemark: locality, area and country joined,
  /// else name, inland water and ocean; nothing when both give nothing.
  static std::optional<std::string> placeText(const Placemark& placemark);

  /// True until the place pass's pause after a failure has passed.
  bool isPaused() const;
  /// True while a run is in progress (a switch changed now takes effect at
  /// the next run).
  bool isRunning() const;

 private:
  std::int64_t now() const { return options_.clock->nowNanos(); }
  void notifyIfDue(const Notify& notify);
  /// Waits `nanos` for the request spacing; returns early on a stop.
  void pace(std::int64_t nanos, const std::stop_token& stop);
  void notifyNow(const Notify& notify);

  std::shared_ptr<CatalogStore> store_;
  Options options_;
  mutable std::mutex mutex_;
  bool running_ = false;
  bool rerun_ = false;
  std::int64_t geocodingPausedUntil_;
  std::int64_t lastRequest_;
  std::int64_t lastNotified_;
};

}  // namespace zelto
