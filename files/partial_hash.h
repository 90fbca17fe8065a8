// files/partial_hash.h: the content fingerprint of a photo file.
//
// SHA-256 over the file size (8 bytes, little-endian) and then the whole
// content for files of at most 196,608 bytes, else the first, middle and
// last 64 KiB. Every producer of catalog content hashes must feed exactly
// these bytes in this order. At most three reads per file, whatever its
// size. Result: 64 lower-case hexadecimal digits.
//
// Example:
//   PartialHash::compute("/photos/IMG_1.CR2")  // throws FsError when unreadable
//   PartialHash::compute(fd, "/photos/IMG_1.CR2")  // through a descriptor opened elsewhere
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zelto::PartialHash {

inline constexpr std::uint64_t chunkSize = 65'536;

/// Throws FsError when the file cannot be opened, sought or read; the
/// file is closed on every path.
std::string compute(const std::filesystem::path& file);
/// The same read through `fd`, open for reading on `file` (which names it
/// in errors), from wherever it stands; the descriptor stays open.
std::string compute(int fd, const std::filesystem::path& file);

}  // namespace zelto::PartialHash
