#include "files/sidecar_file.h"

#include "files/xmp_sidecar.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto::XMPSidecar {

std::optional<std::string> readSidecarFile(const std::filesystem::path& file) {
  try {
    return readFile(file, kMaxSidecarBytes);
  } catch (const FsError& e) {
    if (e.kase == FsError::Case::notFound) return std::nullopt;
    throw;
  }
}

std::optional<std::string> leftAloneReason(const std::filesystem::path& photo) {
  const auto refusal = readRefusal(sidecarURL(photo), kMaxSidecarBytes);
  if (!refusal) return std::nullopt;
  if (refusal->kase == FsError::Case::tooLarge) return "larger than " + std::to_string(kMaxSidecarBytes >> 20) + " MiB";
  return "not a regular file";
}

}  // namespace zelto::XMPSidecar
