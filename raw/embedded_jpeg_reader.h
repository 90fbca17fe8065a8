// raw/embedded_jpeg_reader.h: the main embedded JPEG of a RAW file, found by
// reading its TIFF structure ourselves instead of opening a LibRaw session.
//
// A LibRaw preview read sets up a session, parses the whole file and copies
// the thumbnail; for a photo grid that is most of the cost. This reader walks
// only the image directories of a TIFF-based file (the IFD chain and its
// sub-IFDs), applies the same choice LibRaw makes among them (the largest
// image by pixels weighed by bit depth, among directories with the most
// samples, never the raw data) and reads the JPEG bytes with pread. It
// answers only where that choice is certain: CR2 and DNG files whose winning
// directory is a JPEG that starts and measures as its directory says, with
// no second directory of the same weight and no embedded Exif block that
// LibRaw would parse as more directories. A film scanner's NEF (no raw
// data; the scan an RGB image, with JPEGs of it beside) is answered with the
// largest JPEG that lies whole within the file. Everything else (other
// containers, maker-note previews, ties, bitmaps, any offset or count that
// does not fit the file) is `nullopt`, and the caller asks LibRaw.
//
// Every offset, count and size read from the file is checked in 64-bit
// arithmetic against the file's size before it is used.
//
// Example:
//   if (auto p = EmbeddedJpegReader::read("/photos/IMG_1.CR2")) use(*p);
//   else use(LibRawDecoder().embeddedPreview("/photos/IMG_1.CR2"));
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "raw/raw_types.h"

namespace zelto {

/// Random access to a file's bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  /// Fills `out` from `offset`; false when that range is not all there or
  /// the read fails.
  virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

/// A regular file opened for pread, its first bytes (where TIFF directories
/// usually are) read in one call; empty (size 0) when it cannot be opened
/// or read.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(const std::filesystem::path& file);
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  static constexpr std::uint64_t kHead = 128 * 1024;
  bool preadAll(std::uint64_t offset, std::span<std::uint8_t> out) const;

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> head_;
};

/// Bytes already in memory (tests, fuzzing).
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

/// Where the main embedded JPEG lies and what LibRaw reports for it.
struct EmbeddedJpegLocation {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t orientation = 1;  // EXIF code of the photo

  bool operator==(const EmbeddedJpegLocation&) const = default;
};

struct EmbeddedJpegReader {
  /// The location when the choice is certain, else nullopt.
  static std::optional<EmbeddedJpegLocation> locate(const ByteSource& source);

  /// The preview of `file` as LibRaw would give it, or nullopt when this
  /// reader does not answer for the file (including any read error).
  static std::optional<EmbeddedPreview> read(const std::filesystem::path& file);

  /// For a CR2 or DNG whose main preview cannot be read (the file was cut
  /// short, or the image data that directories point at is beyond its
  /// end): the largest embedded JPEG that lies whole within the file and
  /// measures as its directory says, such as the small thumbnail near the
  /// start. nullopt when there is none.
  static std::optional<EmbeddedJpegLocation> locateIntact(const ByteSource& source);
  static std::optional<EmbeddedPreview> readIntact(const std::filesystem::path& file);
};

}  // namespace zelto
