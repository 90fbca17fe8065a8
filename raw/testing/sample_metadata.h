// raw/testing/sample_metadata.h: the capture metadata of a typical camera
// file, for tests, benchmarks and the fake helper that need one.
//
// Example:
//   RawMetadata m = raw_test::sampleMetadata();
//   m.make = "STALE";
#pragma once

#include "raw/raw_types.h"

namespace zelto::raw_test {

inline RawMetadata sampleMetadata() {
  RawMetadata m;
  m.make = "Canon";
  m.model = "Canon EOS 5D Mark III";
  m.lens = "EF24-105mm f/4L IS USM";
  m.iso = 100;
  m.shutter = 0.004f;
  m.aperture = 8;
  m.focalLength = 24;
  m.captureDate = timeFromUnixSeconds(std::int64_t{1'700'000'000});
  m.width = 5760;
  m.height = 3840;
  return m;
}

}  // namespace zelto::raw_test
