// merge/linear_dng_writer.h: a merge result as a linear DNG file.
//
// File layout (classic little-endian TIFF, every offset a 4-byte LONG so
// the header's length never depends on them):
//   0               "II", 42, offset 8 of IFD0
//   8               IFD0: the full image, 26 entries (linear raw, 16-bit RGB,
//                   DNG 1.4.0.0 / 1.1.0.0, WhiteLevel 65535, the XYZ→sRGB D65
//                   ColorMatrix1, AsShotNeutral 1 1 1, BaselineExposure)
//   then            the EXIF IFD (ExifVersion always; ExposureTime, FNumber,
//                   ISOSpeedRatings, DateTimeOriginal, FocalLength when known)
//   then            the preview IFD (11 entries), reached through SubIFDs
//   then            the value area: values longer than 4 bytes, IFD0 then
//                   EXIF then preview, each at an even offset
//   pixelOffset     (a multiple of 16) height rows of width × R G B uint16
//   preview offset  (pixelOffset + image length, rounded up to 4) the JPEG
// Rows stream in with positioned writes in any order; only the preview sums
// (at most 1024 × 1024) stay in memory; a block of whole rows starts its own
// writeback, so the disk writes while the merge goes on and the sync at the
// end waits for little more than the last block. `finish` writes the preview and the
// header, syncs the file, publishes it by a hard link under the destination
// or "<stem> 2.<ext>" … "<stem> 1000.<ext>" (an exclusive rename where the
// file system has no hard links), never replacing a file, removes the
// temporary name and syncs the folder. Every failure is a MergeError and
// leaves no file: the temporary "." + name + ".tmp-" + UUID is removed.
//
// Example:
//   LinearDNGWriter w("/photos/HDR.dng", 6000, 4000, info, 2.0);
//   w.writeRows(0, y, 6000, 96, samples);
//   std::string published = w.finish();   // "/photos/HDR 2.dng" if taken
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/core/dates.h"
#include "platform/imageio/image.h"

namespace zelto {

/// Capture facts written into the file. Numbers ≤ 0 mean not given.
struct DNGShootingInfo {
  std::string make;
  std::string model;
  std::optional<TimePoint> captureDate;
  double shutter = 0;      // seconds
  double iso = 0;
  double aperture = 0;     // f-number
  double focalLength = 0;  // millimetres
  std::int64_t orientation = 1;  // EXIF code; written clamped into 1…8

  bool operator==(const DNGShootingInfo&) const = default;
};

/// Running sums of the preview: each preview pixel is the mean of the
/// factor × factor image pixels it covers.
struct PreviewAccumulator {
  /// factor = ceil(long edge / `longEdge`), at least 1; out size = size / factor, at least 1.
  PreviewAccumulator(std::int64_t width, std::int64_t height, std::int64_t longEdge);

  /// Adds a block of `rows` rows of `w` pixels (R G B each) at (x0, y0).
  /// Pixels beyond outW × factor or outH × factor are dropped.
  void add(std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t rows, const std::uint16_t* samples);

  std::int64_t width, height, factor, outW, outH;
  std::vector<float> sum;    // outW × outH × 3
  std::vector<float> count;  // outW × outH
};

/// The system calls the writer makes, so tests can inject failures and
/// record their order. Each returns what the POSIX call returns and sets
/// errno on failure.
class DngFileSystem {
 public:
  virtual ~DngFileSystem() = default;
  virtual int openExclusive(const std::string& path);  // O_WRONLY|O_CREAT|O_EXCL, 0644
  virtual ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset);
  virtual int ftruncate(int fd, off_t size);
  /// Starts writing the range back to the disk without waiting (a hint:
  /// `fsync` still makes the file durable).
  virtual void startWriteback(int fd, off_t offset, off_t size);
  virtual int fsync(int fd);
  virtual int close(int fd);
  virtual int link(const std::string& from, const std::string& to);
  virtual int renameNoReplace(const std::string& from, const std::string& to);
  virtual int unlink(const std::string& path);
  virtual int syncFolder(const std::string& folder);

  static std::shared_ptr<DngFileSystem> standard();
};

/// The name the writer tries `n`th for `destination` (from 1): the
/// destination itself, then "<stem> 2<ext>" and on, up to 1000.
std::string numberedDestination(const std::string& destination, int n);
/// The first of those names that nothing in the file system takes now: the
/// one a file finished now would be published under; the last one when all are taken.
std::string freeDestination(const std::string& destination);

/// The preview's 8-bit sRGB code of a linear value (clamped into 0…1):
/// round(255 × the sRGB curve), from a table of where each code begins.
std::uint8_t srgbPreviewByte(double linear);

/// Encodes the preview; nullopt when it cannot.
using PreviewEncoder = std::function<std::optional<std::vector<std::uint8_t>>(const Image&, double quality)>;

class LinearDNGWriter {
 public:
  /// One directory entry, value bytes little-endian as they go into the file.
  struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> data;
  };

  /// Creates the destination's folder and the empty temporary file. Throws
  /// outputTooLarge(width, height) below 1 pixel or from 3,900,000,000 image
  /// bytes on; writeFailed("<folder>: <reason>") or writeFailed("cannot
  /// create <temp>: errno N").
  LinearDNGWriter(std::string url, std::int64_t width, std::int64_t height, DNGShootingInfo info, double baselineEV,
                  std::shared_ptr<DngFileSystem> fs = DngFileSystem::standard(), PreviewEncoder encoder = {});
  /// Closes and removes an unfinished file, ignoring errors.
  ~LinearDNGWriter();
  LinearDNGWriter(const LinearDNGWriter&) = delete;
  LinearDNGWriter& operator=(const LinearDNGWriter&) = delete;

  /// Writes `rows` rows of `w` pixels (R G B uint16, native little-endian)
  /// at column x0, row y0 (within the image; the caller keeps to it), then
  /// adds them to the preview. Throws writeFailed("write failed (errno N)").
  void writeRows(std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t rows, const std::uint16_t* samples);

  /// Completes, syncs and publishes the file; returns the published path.
  /// Throws writeFailed: "preview write failed", "header write failed",
  /// "cannot publish <path>: errno N".
  std::string finish();
  /// Abandons an unfinished file; nothing once finished. Never fails.
  void discard();

  /// The header (TIFF header, three IFDs, value area) for the given offsets.
  std::vector<std::uint8_t> header(std::uint32_t imageOffset, std::uint32_t previewOffset, std::uint32_t previewLength,
                                   std::int64_t previewWidth, std::int64_t previewHeight) const;
  /// The preview JPEG: the accumulated means brightened by 2^baselineEV,
  /// sRGB-encoded at quality 0.85; a fixed 8 × 8 grey JPEG when encoding
  /// fails, so the file never carries an empty preview strip.
  std::vector<std::uint8_t> previewJpeg(std::int64_t& width, std::int64_t& height) const;

  const std::string& url() const { return url_; }
  const std::string& temp() const { return temp_; }
  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  std::uint32_t pixelOffset() const { return pixelOffset_; }
  const PreviewAccumulator& preview() const { return preview_; }
  bool finished() const { return finished_; }

  /// "YYYY:MM:DD HH:MM:SS" in local time; blanks and colons when absent.
  static std::string dateText(const std::optional<TimePoint>& date);
  /// The fixed baseline JPEG used when the preview cannot be encoded.
  static const std::vector<std::uint8_t>& greyJpeg();

 private:
  void writeAll(const std::uint8_t* data, std::size_t size, off_t offset, const std::string& failure);

  std::string url_;
  std::int64_t width_;
  std::int64_t height_;
  std::string temp_;
  int fd_ = -1;
  DNGShootingInfo info_;
  double baselineEV_;
  double previewGain_;
  std::uint32_t pixelOffset_ = 0;
  PreviewAccumulator preview_;
  bool finished_ = false;
  std::shared_ptr<DngFileSystem> fs_;
  PreviewEncoder encoder_;
};

}  // namespace zelto
