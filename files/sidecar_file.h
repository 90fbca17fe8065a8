// files/sidecar_file.h: taking a sidecar's bytes from the photo's folder.
//
// A sidecar lies in a folder that other programs (and whoever made the
// card) fill, so its name may stand for anything: a named pipe that would
// hold a reader until a writer comes, a link to a device that never ends,
// or a file far larger than any packet. Only a regular file of at most
// `kMaxSidecarBytes` is read; anything else is left alone, as if the photo
// had no usable sidecar, and is never opened for reading or replaced.
//
// Example:
//   if (auto why = XMPSidecar::leftAloneReason("/card/IMG_1.CR2")) note("IMG_1.xmp (" + *why + ")");
//   auto bytes = XMPSidecar::readSidecarFile(XMPSidecar::sidecarURL(photo));  // nullopt: none there
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zelto::XMPSidecar {

/// The longest sidecar read or rewritten. Packets that other programs write
/// hold a few kilobytes, with a large preview a few hundred; a longer file
/// is no sidecar worth holding in memory for each rating change.
inline constexpr std::uint64_t kMaxSidecarBytes = std::uint64_t{16} << 20;

/// The bytes of the sidecar file `file`, or nothing when no file is there.
/// Throws FsError: notRegularFile, tooLarge (beyond kMaxSidecarBytes), or
/// what reading the file failed with.
std::optional<std::string> readSidecarFile(const std::filesystem::path& file);

/// Why the sidecar of `photo` is left alone, for the user ("not a regular
/// file", "larger than 16 MiB"), or nothing when there is none or it is a
/// regular file that is not too large.
std::optional<std::string> leftAloneReason(const std::filesystem::path& photo);

/// Why the sidecar of `photo` is not read, for the user: left alone (as
/// `leftAloneReason` says), or refused for what it holds, as a writer
/// refuses it ("not namespace-well-formed XML: the prefix of "xmp:Rating"
/// is not declared"). Nothing when there is none or it reads.
std::optional<std::string> unreadReason(const std::filesystem::path& photo);

}  // namespace zelto::XMPSidecar
