/*
 * Fills the catalog in two steps: positions and place fields read from photo files, then place
 * names from a geocoder for photos that have only a position. A run goes through both passes in
 * that order, so a position found in a round can be named in the same round. Each pass fetches a
 * batch, stores the results and fetches again until nothing is left, a stop is requested or an
 * error ends it. The mutex covers just the run flags and the three time stamps; it is released
 * before the store, the geocoder or a callback is called.
 */
#include "metadata/location_service.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "files/location_reader.h"

namespace zelto {

namespace {

// "The distant past": far enough back that every spacing has passed, not so
// far that subtracting it from now overflows.
constexpr std::int64_t kDistantPast = std::numeric_limits<std::int64_t>::min() / 4;

struct CellGroup {
  LocationService::Cell cell;
  GeoRegion region;
  std::vector<ImageID> ids;
};

std::vector<CellGroup> groupByCell(const std::vector<PlaceCandidate>& batch) {
  std::vector<CellGroup> groups;
  for (const PlaceCandidate& p : batch) {
    const LocationService::Cell cell = LocationService::Cell::of(p.latitude, p.longitude);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const CellGroup& g) { return g.cell == cell; });
    // The first photo seen in a cell creates its group and region; later ones only add their ids.
    // Groups therefore keep the order in which their cells first appear in the batch.
    if (it == groups.end()) {
      groups.push_back({cell, GeoRegion::cell(p.latitude, p.longitude, kPlaceCellDegrees), {}});
      it = std::prev(groups.end());
    }
    it->ids.push_back(p.id);
  }
  return groups;
}

/// The catalog entry of one checked file; nothing for a file that is gone.
std::optional<std::pair<ImageID, std::optional<ImageLocation>>> checkFile(const GPSCheckCandidate& c) {
  const LocationReader::Outcome outcome = LocationReader::read(c.absolutePath);
  if (!outcome.readable) {
    // The error_code overload reports a failed check through ec instead of throwing, so one odd
    // path does not end the whole pass.
    std::error_code ec;
    if (!std::filesystem::exists(c.absolutePath, ec)) return std::nullopt;
    return std::pair{c.id, std::optional<ImageLocation>{}};
  }
  return std::pair{c.id, outcome.location()};
}

}  // namespace

LocationService::Cell LocationService::Cell::of(double latitude, double longitude) {
  // Rounding down, not towards zero, keeps cells equally wide across zero: 0.005 falls in cell 0
  // and -0.005 in cell -1, where truncation would put both in cell 0.
  return {static_cast<std::int64_t>(std::floor(latitude / kPlaceCellDegrees)),
          static_cast<std::int64_t>(std::floor(longitude / kPlaceCellDegrees))};
}

LocationService::LocationService(std::shared_ptr<CatalogStore> store)
    : LocationService(std::move(store), Options{}) {}

LocationService::LocationService(std::shared_ptr<CatalogStore> store, Options options)
    : store_(std::move(store)),
      options_(std::move(options)),
      geocodingPausedUntil_(kDistantPast),
      lastRequest_(kDistantPast),
      lastNotified_(kDistantPast) {
  // Options passed in may hold null members, so each one is filled here; the other methods use
  // them without checking.
  if (!options_.geocoder) options_.geocoder = defaultGeocoder();
  if (!options_.clock) options_.clock = &monotonicClock();
  if (!options_.lookupOn) options_.lookupOn = [] { return lookupSwitch(nullptr); };
}

bool LocationService::lookupSwitch(const UserDefaults* defaults) {
  // The variable's presence decides, whatever its value, and it outranks the user default.
  if (std::getenv("ZELTO_SMOKE") != nullptr) return false;
  return defaults ? defaults->boolOr("lookUpPlaceNames", true) : true;
}

bool LocationService::enabled() const { return options_.geocoder->available() && options_.lookupOn(); }

std::optional<std::string> LocationService::lookupOffReason() const {
  if (options_.geocoder->available()) return std::nullopt;
  return "Place names are not looked up: this build has no geocoder.";
}

bool LocationService::isPaused() const {
  std::lock_guard lock(mutex_);
  return now() < geocodingPausedUntil_;
}

bool LocationService::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::optional<std::string> LocationService::placeText(const Placemark& p) {
  // The second group is a fallback and is never mixed with the first: a placemark with a city does
  // not show its point name or water.
  if (auto t = ImageLocation::placeName({p.locality, p.administrativeArea, p.country})) return t;
  return ImageLocation::placeName({p.name, p.inlandWater, p.ocean});
}

void LocationService::notifyNow(const Notify& notify) {
  {
    std::lock_guard lock(mutex_);
    // The time is stamped before the callback runs, and the lock ends with this block because the
    // callback may call back into the service.
    lastNotified_ = now();
  }
  if (notify) notify();
}

void LocationService::notifyIfDue(const Notify& notify) {
  {
    std::lock_guard lock(mutex_);
    // Exactly 2 s is still too early. The lock must be gone before notifyNow, which takes the same
    // non-recursive mutex.
    if (now() - lastNotified_ <= kNotifySpacingNanos) return;
  }
  notifyNow(notify);
}

void LocationService::run(const Notify& notify, std::stop_token stop) {
  // Read once, before taking the lock since it calls out; extra rounds of this run keep the same
  // answer.
  const bool lookUp = enabled();
  {
    std::lock_guard lock(mutex_);
    if (running_) {
      // A flag and not a counter: several requests during one round add up to a single extra
      // round.
      rerun_ = true;
      return;
    }
    running_ = true;
    rerun_ = false;
  }
  for (;;) {
    readPendingGPS(notify, stop);
    if (lookUp) lookUpPending(notify, stop);
    std::lock_guard lock(mutex_);
    if (!rerun_ || stop.stop_requested()) break;
    rerun_ = false;
  }
  std::lock_guard lock(mutex_);
  running_ = false;
}

std::int64_t LocationService::readPendingGPS(const Notify& notify, std::stop_token stop) {
  if (stop.stop_requested()) return 0;
  std::int64_t total = 0;
  std::optional<ImageID> after;
  for (;;) {
    std::vector<GPSCheckCandidate> batch;
    try {
      batch = store_->gpsCheckBatch(after, kPositionBatch);
    } catch (...) {
      break;  // the rest is done by a later run
    }
    if (batch.empty()) break;
    // The cursor moves past the whole batch, including missing files that get no entry. Without it
    // those files, still unchecked, would be fetched again without end.
    after = batch.back().id;
    std::vector<std::pair<ImageID, std::optional<ImageLocation>>> entries;
    for (const GPSCheckCandidate& c : batch) {
      if (auto entry = checkFile(c)) entries.push_back(std::move(*entry));
    }
    try {
      store_->recordGPS(entries);
    } catch (...) {
      break;
    }
    const auto found = static_cast<std::int64_t>(
        std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.second.has_value(); }));
    total += found;
    if (found > 0) notifyIfDue(notify);
    std::this_thread::yield();
    if (stop.stop_requested()) break;
  }
  if (total >= 1) notifyNow(notify);
  return total;
}

void LocationService::lookUpPending(const Notify& notify, std::stop_token stop) {
  if (stop.stop_requested()) return;
  std::int64_t total = 0;
  bool more = true;
  // There is no cursor here: a group leaves the pending set once its result is stored. Whatever
  // leaves a group unstored must therefore clear `more`, or the same batch would come back
  // repeatedly.
  while (more && !isPaused()) {
    std::vector<PlaceCandidate> batch;
    try {
      batch = store_->placePendingBatch(kPlaceBatch);
    } catch (...) {
      break;
    }
    if (batch.empty()) break;
    for (const CellGroup& group : groupByCell(batch)) {
      if (stop.stop_requested()) {
        more = false;
        break;
      }
      std::optional<std::string> known;
      try {
        known = store_->knownPlace(group.region);
      } catch (...) {
        // A failed search for a known name is not fatal; the cell is treated as unknown and goes
        // to the geocoder.
        known.reset();
      }
      if (known) {
        try {
          store_->setPlace(known, PlaceSource::geocoder, group.ids);
        } catch (...) {
          more = false;
          break;
        }
        total += static_cast<std::int64_t>(group.ids.size());
        continue;
      }
      std::int64_t wait = 0;
      {
        std::lock_guard lock(mutex_);
        // With the last request at 10.0 s and now at 10.5 s, 0.7 s remain. Before any request the
        // stamp lies in the distant past, so the result is negative and nothing waits.
        wait = kRequestSpacingNanos - (now() - lastRequest_);
      }
      if (wait > 0) pace(wait, stop);
      // Checked again after the wait, during which a stop or a change of the switch may have come.
      if (stop.stop_requested() || !enabled()) {
        more = false;
        break;
      }
      {
        std::lock_guard lock(mutex_);
        // Stamped before asking, so spacing runs from start to start and failed requests count
        // too.
        lastRequest_ = now();
      }
      const double centreLat = (group.region.minLatitude + group.region.maxLatitude) / 2;
      const double centreLon = (group.region.minLongitude + group.region.maxLongitude) / 2;
      const Geocoded answer = geocode(centreLat, centreLon, stop);
      if (answer.kind == Geocoded::Kind::failure) {
        std::lock_guard lock(mutex_);
        geocodingPausedUntil_ = now() + kPauseAfterFailureNanos;
        more = false;
        break;
      }
      const std::optional<std::string> place =
          answer.kind == Geocoded::Kind::place ? std::optional(answer.place) : std::nullopt;
      try {
        // Storing an empty place is what marks the cell as asked; it adds nothing to the total and
        // causes no notification.
        store_->setPlace(place, PlaceSource::geocoder, group.ids);
      } catch (...) {
        more = false;
        break;
      }
      if (place) {
        total += static_cast<std::int64_t>(group.ids.size());
        notifyIfDue(notify);
      }
    }
    if (stop.stop_requested()) break;
  }
  if (total >= 1) notifyNow(notify);
}

void LocationService::pace(std::int64_t nanos, const std::stop_token& stop) {
  if (options_.sleep) {
    options_.sleep(nanos);
    return;
  }
  std::mutex m;
  std::condition_variable_any woken;
  std::unique_lock lock(m);
  // Nothing notifies this local condition variable, and the predicate stays false, so only the
  // timeout or a stop ends the wait; spurious wake-ups do not.
  woken.wait_for(lock, stop, std::chrono::nanoseconds(nanos), [] { return false; });
}

LocationService::Geocoded LocationService::geocode(double latitude, double longitude, std::stop_token stop) {
  const GeocodeAnswer answer = options_.geocoder->reverseGeocode(latitude, longitude, std::move(stop));
  switch (answer.kind) {
    case GeocodeAnswer::Kind::noResult:
    case GeocodeAnswer::Kind::partialResult:
      return {Geocoded::Kind::noPlace, {}};
    case GeocodeAnswer::Kind::failed:
      return {Geocoded::Kind::failure, {}};
    case GeocodeAnswer::Kind::placemarks:
      break;
  }
  if (answer.placemarks.empty()) return {Geocoded::Kind::noPlace, {}};
  // Only the first placemark is used; the check above keeps front() off an empty list.
  if (auto text = placeText(answer.placemarks.front())) return {Geocoded::Kind::place, *text};
  return {Geocoded::Kind::noPlace, {}};
}

}  // namespace zelto
