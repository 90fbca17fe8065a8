// ingest/ingest_error.h: why an import cannot be planned or started, and
// the destination and free-space checks made before copying.
//
// Example:
//   validateDestination("/photos/2024");   // throws IngestError when unusable
//   SystemFreeSpaceProvider().availableBytes("/photos/2024/new");  // measured at /photos/2024
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zelto {

class IngestError : public std::runtime_error {
 public:
  enum class Kind {
    sourceMissing,
    sourceNotDirectory,
    destinationNotDirectory,
    destinationNotWritable,
    sourceDestinationOverlap,
    insufficientSpace,
    nothingToCopy
  };

  /// The path cases and the overlap (whose text is the detail).
  IngestError(Kind kind, std::string pathOrDetail);
  static IngestError insufficientSpace(std::int64_t required, std::int64_t available);
  static IngestError nothingToCopy() { return IngestError(Kind::nothingToCopy, {}); }

  Kind kind() const { return kind_; }
  const std::string& payload() const { return payload_; }
  std::int64_t required() const { return required_; }
  std::int64_t available() const { return available_; }
  bool operator==(const IngestError& o) const {
    return kind_ == o.kind_ && payload_ == o.payload_ && required_ == o.required_ && available_ == o.available_;
  }

 private:
  IngestError(Kind kind, std::string payload, std::int64_t required, std::int64_t available);
  static std::string describe(Kind kind, const std::string& payload, std::int64_t required, std::int64_t available);
  Kind kind_;
  std::string payload_;
  std::int64_t required_ = 0;
  std::int64_t available_ = 0;
};

/// The URL standardized, shortened until something exists ("/" at worst).
std::filesystem::path existingAncestor(const std::filesystem::path& url);

/// An existing folder must be writable and enterable; a missing one needs
/// such a folder as its nearest existing ancestor. Throws IngestError.
void validateDestination(const std::filesystem::path& url);

class FreeSpaceProvider {
 public:
  virtual ~FreeSpaceProvider() = default;
  /// Free bytes on the volume holding `url`; throws when unknown.
  virtual std::int64_t availableBytes(const std::filesystem::path& url) const = 0;
};

/// What this user may write (statvfs) on the nearest existing ancestor.
class SystemFreeSpaceProvider : public FreeSpaceProvider {
 public:
  std::int64_t availableBytes(const std::filesystem::path& url) const override;
};

}  // namespace zelto
