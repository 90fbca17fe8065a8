// raw/raw_types.h: the values RAW decoding produces and the rest of Zelto
// consumes, and the one error every decoder throws.
//
// Capture metadata feeds indexing and the info panel, the embedded preview
// feeds browsing and card import, `DecodedImage` feeds the editor's proxy
// and look matching, and `RawMosaic` (the undemosaiced sensor image) feeds
// the GPU demosaic, the mosaic cache and the HDR and panorama merge. All are
// immutable values, safe to hand between threads. Colour indices are 0 red,
// 1 green, 2 blue; orientations are EXIF codes 1 to 8.
//
// Example:
//   RawMosaic m({.isBayer = true, .width = 2, .height = 2,
//                .pixels = {1, 2, 3, 4}, .cfa = {0, 1, 1, 2},
//                .whiteLevel = 4095});
//   m.pattern == RawMosaic::Pattern::bayer   // from isBayer
//   m.libRawCFA == m.cfa                     // copied when not given
//   m.nominalWhiteLevel == 4095              // from whiteLevel
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/error.h"

namespace zelto {

struct RawMetadata {
  std::string make;   // camera maker as the file names it
  std::string model;  // camera model
  std::string lens;   // lens name; empty when the file names none
  float iso = 0;          // ISO speed; 0 when unknown
  float shutter = 0;      // exposure time in seconds; 0 when unknown
  float aperture = 0;     // f-number; 0 when unknown
  float focalLength = 0;  // millimetres; 0 when unknown
  std::optional<TimePoint> captureDate;  // absent when the file has none
  std::int64_t width = 0;   // pixels, before orientation is applied
  std::int64_t height = 0;  // pixels, before orientation is applied
  std::int64_t orientation = 1;  // EXIF code 1...8

  bool operator==(const RawMetadata&) const = default;
};

/// Functions over EXIF orientation codes.
namespace ImageOrientation {

/// The EXIF code for LibRaw's `flip`, by its low three bits:
/// 0→1, 1→2, 2→4, 3→3, 4→5, 5→8, 6→6, 7→7 (LibRaw's 2 and 5 are EXIF 4 and 8).
std::int64_t fromLibRawFlip(std::int64_t flip);

/// True for 5...8: a quarter turn, so displayed width and height exchange.
bool swapsDimensions(std::int64_t orientation);

}  // namespace ImageOrientation

struct EmbeddedPreview {
  enum class Format { jpeg, bitmap };

  Format format = Format::jpeg;
  // jpeg: a complete JPEG file; bitmap: the decoder's uncompressed preview
  // bytes exactly as received, without any header.
  std::vector<std::uint8_t> data;
  std::int64_t width = 0;        // pixels
  std::int64_t height = 0;       // pixels
  std::int64_t orientation = 1;  // EXIF code to apply to the preview

  bool operator==(const EmbeddedPreview&) const = default;
};

struct DecodedImage {
  std::int64_t width = 0;   // pixels per row
  std::int64_t height = 0;  // rows
  // Interleaved samples row-major from the top-left, R G B per pixel for a
  // colour photo; linear (gamma 1), full 16-bit range.
  std::vector<std::uint16_t> rgb16;

  bool operator==(const DecodedImage&) const = default;
};

/// Every failure of a RAW decoder.
/// - openFailed: the file could not be opened or parsed (unreadable, not a
///   RAW file LibRaw knows, truncated header). `code` is LibRaw's result code,
///   -1 when the failure did not come from LibRaw.
/// - unpackFailed: the file opened, but its image data, preview or
///   processing failed (corrupt data, inconsistent sizes).
/// - noPreview: the file holds no usable embedded preview; callers that can
///   render one themselves tell this case apart from the others.
/// - missing: no file is at the path any more (renamed, moved or deleted):
///   "The original file is missing".
/// Equality compares the case, code and message, not the path.
/// What a decode that ran past the end of the file's data says: the file
/// was cut short (a card pulled mid-write), not a fault of the disk.
inline constexpr const char* kFileEndsEarly = "the file ends early: its image data are incomplete";

class RawError : public Error {
 public:
  enum class Case { openFailed, unpackFailed, noPreview, missing };

  RawError(Case kase, std::int32_t code, std::string message, std::filesystem::path path);
  static RawError openFailed(std::int32_t code, std::string message, std::filesystem::path path);
  static RawError unpackFailed(std::int32_t code, std::string message, std::filesystem::path path);
  static RawError noPreview(std::filesystem::path path);
  static RawError missing(std::filesystem::path path);

  bool operator==(const RawError& other) const {
    return kase == other.kase && code == other.code && message == other.message;
  }

  Case kase;
  std::int32_t code = 0;  // 0 for noPreview and missing
  std::string message;    // LibRaw's text, or the decoder's own; empty for noPreview and missing
  std::filesystem::path path;
};

/// The undemosaiced sensor image of the active area.
///
/// Invariants of a mosaic the LibRaw decoder extracted: `pattern` is bayer
/// exactly when `isBayer`; `pixels` has width × height entries; Bayer has
/// four-entry `cfa`, `libRawCFA`, `blackLevel` and empty 6×6 arrays; X-Trans
/// the reverse with 36 entries; `cameraMultipliers` has four entries, both
/// matrices nine. The placeholder for an unhandled sensor has no pattern,
/// empty arrays, white levels 0 and only size, orientation, make and model.
struct RawMosaic {
  enum class Pattern { bayer, xtrans };

  /// Arguments of the memberwise initialiser, in field order; the optional
  /// ones take the defaults documented on each.
  struct Init {
    bool isBayer = false;
    std::optional<Pattern> pattern;  // absent: bayer when isBayer, else absent
    std::vector<std::uint8_t> cfa6;
    std::vector<float> blackLevel6;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint16_t> pixels;
    std::vector<std::uint8_t> cfa;
    std::vector<std::uint8_t> libRawCFA;  // empty: a copy of cfa
    std::vector<float> blackLevel;
    float whiteLevel = 0;
    std::optional<float> nominalWhiteLevel;  // absent: whiteLevel
    std::vector<float> cameraMultipliers;
    std::vector<float> cameraToSRGB;
    std::vector<float> xyzToCamera;
    std::int64_t orientation = 1;
    std::string make;
    std::string model;
    float baselineExposure = 0;
  };

  RawMosaic() = default;
  explicit RawMosaic(Init init);

  bool isBayer = false;  // a repeating 2×2 colour filter
  std::optional<Pattern> pattern;  // absent when no mosaic was extracted
  std::vector<std::uint8_t> cfa6;  // X-Trans: 6×6 colour indices, row-major
  std::vector<float> blackLevel6;  // X-Trans: 6×6 black levels
  std::int64_t width = 0;          // active-area pixels
  std::int64_t height = 0;
  // width × height raw values, row-major from the top of the active area;
  // no black subtraction, no scaling.
  std::vector<std::uint16_t> pixels;
  std::vector<std::uint8_t> cfa;        // Bayer: cells (0,0) (0,1) (1,0) (1,1)
  std::vector<std::uint8_t> libRawCFA;  // Bayer: the same cells, LibRaw's numbers (3 = second green)
  std::vector<float> blackLevel;        // Bayer: per cell, in cfa order
  float whiteLevel = 0;          // the raw value treated as clipping
  float nominalWhiteLevel = 0;   // the maximum the decoder declares for the camera
  std::vector<float> cameraMultipliers;  // R G B G2, unnormalised
  std::vector<float> cameraToSRGB;  // 3×3 row-major, row = output channel
  std::vector<float> xyzToCamera;   // 3×3 row-major, row = camera channel
  std::int64_t orientation = 1;
  std::string make;
  std::string model;
  // EV a default rendering adds to the recipe's exposure: a DNG's
  // BaselineExposure tag; 0 for every other file.
  float baselineExposure = 0;
  // Why the sensor data was not all read as stored (its compressed stream
  // is damaged, and what was read of it is in `pixels`); empty when whole.
  std::string damage;

  bool operator==(const RawMosaic&) const = default;

  /// True when `pattern` is present and `pixels` is not empty; consumers
  /// check it before using a mosaic.
  bool isUsable() const { return pattern.has_value() && !pixels.empty(); }

  /// Mean of `blackLevel6` for X-Trans, else of `blackLevel`; 0 when empty.
  float meanBlackLevel() const;

  /// `cameraMultipliers` padded with 0 to four, green forced to 1 when not
  /// positive, second green taken from green when not positive, then divided
  /// by the smallest of R, G, B; [1, 1, 1, 1] when that smallest is not
  /// positive (or NaN).
  std::vector<float> normalizedCameraMultipliers() const;

  /// Per Bayer cell in cfa order, the normalised multiplier of that cell's
  /// LibRaw colour. Only for mosaics whose `libRawCFA` has four entries.
  std::vector<float> cfaMultipliers() const;
};

}  // namespace zelto
