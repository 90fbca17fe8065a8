// platform/net/test_support/fake_geocoder.h: a reverse geocoder for tests.
//
// Answers with the queued answers in order (then with a failure), and
// records each request with the fake clock's time when it came in, so that
// tests check which points were sent and how far apart.
//
// Example:
//   FakeClock clock;
//   auto geocoder = std::make_shared<FakeGeocoder>(&clock);
//   geocoder->answers.push_back(FakeGeocoder::place("Lisbon", "Lisbon", "Portugal"));
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/net/geocoder.h"

namespace zelto {

class FakeGeocoder : public Geocoder {
 public:
  struct Request {
    double latitude = 0;
    double longitude = 0;
    std::int64_t atNanos = 0;
  };

  explicit FakeGeocoder(const Clock* clock = nullptr) : clock_(clock) {}

  bool available() const override { return true; }
  GeocodeAnswer reverseGeocode(double latitude, double longitude, std::stop_token) override {
    std::lock_guard lock(mutex_);
    requests_.push_back({latitude, longitude, clock_ ? clock_->nowNanos() : 0});
    if (answers.empty()) return {GeocodeAnswer::Kind::failed, {}, "The network connection was lost."};
    GeocodeAnswer a = answers.front();
    answers.pop_front();
    return a;
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  static GeocodeAnswer place(std::string locality, std::string area, std::string country) {
    Placemark p;
    p.locality = std::move(locality);
    p.administrativeArea = std::move(area);
    p.country = std::move(country);
    return {GeocodeAnswer::Kind::placemarks, {p}, {}};
  }
  static GeocodeAnswer answer(GeocodeAnswer::Kind kind) { return {kind, {}, kind == GeocodeAnswer::Kind::failed ? "offline" : ""}; }

  std::deque<GeocodeAnswer> answers;  // set up before the code under test runs

 private:
  const Clock* clock_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace zelto
