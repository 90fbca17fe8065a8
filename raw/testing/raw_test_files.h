// raw/testing/raw_test_files.h: what the RAW decoders' tests share: the two
// real camera files they open and the capture of the error a call throws.
//
// Example:
//   RawError e = raw_test::caught([&] { (void)decoder.embeddedPreview(fileWithoutPreview); });
//   EXPECT_EQ(e.kase, RawError::Case::noPreview);
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "raw/raw_types.h"

namespace zelto::raw_test {

/// The sample CR2 and the GoPro GPR (a DNG), as the build names them.
inline const std::filesystem::path kCR2 = ZELTO_CR2_SAMPLE;
inline const std::filesystem::path kGPR = ZELTO_SAMPLES_DIR "/GoPro_HERO6_GOPR0024.GPR";

/// The RawError `f` throws; when it throws none, the test fails and an
/// empty openFailed error comes back.
template <typename F>
RawError caught(F&& f) {
  try {
    f();
  } catch (const RawError& e) {
    return e;
  }
  ADD_FAILURE() << "no RawError thrown";
  return RawError::openFailed(0, "", "");
}

}  // namespace zelto::raw_test
