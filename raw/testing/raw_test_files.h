// raw/testing/raw_test_files.h: the two real camera files the RAW decoders'
// tests open, as the build names them.
//
// Example:
//   const RawMetadata m = LibRawDecoder().metadata(raw_test::kCR2);
#pragma once

#include <filesystem>

namespace zelto::raw_test {

/// The sample CR2.
inline const std::filesystem::path kCR2 = ZELTO_CR2_SAMPLE;
/// The GoPro GPR (a DNG).
inline const std::filesystem::path kGPR = ZELTO_SAMPLES_DIR "/GoPro_HERO6_GOPR0024.GPR";

}  // namespace zelto::raw_test
