// raw/raw_decoder.h: the interface through which Zelto reads RAW files.
//
// Indexing reads `metadata`, the preview tiers and card import read
// `embeddedPreview`, the editor, look matching and the CPU export read
// `decode`. Every member blocks, may be called from any thread, and throws
// `RawError` (raw/raw_types.h) for a file it cannot read; it never returns
// an empty image as success. Implementations: `LibRawDecoder` (the one the
// application constructs) and `PlatformRawDecoder` (an alternative that is
// independent of LibRaw).
//
// Example:
//   LibRawDecoder raw;
//   const RawDecoder& decoder = raw;
//   EmbeddedPreview p = decoder.embeddedPreview(path, 220);
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "raw/raw_types.h"

namespace zelto {

class RawDecoder {
 public:
  virtual ~RawDecoder() = default;

  /// The capture metadata of `file`; missing facts take their "none" values.
  virtual RawMetadata metadata(const std::filesystem::path& file) const = 0;

  /// The file's main embedded preview. Throws RawError::noPreview when it
  /// holds none the decoder can use.
  virtual EmbeddedPreview embeddedPreview(const std::filesystem::path& file) const = 0;

  /// An embedded preview whose long edge is at least `minLongEdge` pixels
  /// when the file has one (else the largest); decoders that cannot choose
  /// return the main preview.
  virtual EmbeddedPreview embeddedPreview(const std::filesystem::path& file,
                                          std::int64_t minLongEdge) const = 0;

  /// The fully processed image: linear 16-bit RGB.
  virtual DecodedImage decode(const std::filesystem::path& file) const = 0;
};

/// The tag a file's decode is timed under: its extension in lower case when
/// that is 1 to 5 ASCII letters or digits ("IMG_1.CR3" → "cr3"), else
/// "other" (six characters, a non-ASCII letter, a dash, no extension).
std::string rawFileTag(const std::filesystem::path& file);

}  // namespace zelto
