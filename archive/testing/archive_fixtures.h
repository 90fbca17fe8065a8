// archive/testing/archive_fixtures.h: source trees and checks for archive tests.
//
// Example:
//   writeSizedFile(dir / "a.jpg", 4096, 1);
//   EXPECT_EQ(treeDigests(src), treeDigests(dst));
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "archive/archive_plan.h"

namespace zelto {

/// A file of `size` bytes of deterministic content picked by `seed`.
void writeSizedFile(const std::filesystem::path& path, std::int64_t size, std::uint32_t seed);

/// Relative path → SHA-256 of every regular file below `root`, leaving out
/// the manifest, the lock, temporary copies and temporaries of killed writes.
std::map<std::string, std::string> treeDigests(const std::filesystem::path& root);

/// Paths below `root` whose names end with ".zelto-part".
std::vector<std::string> partFiles(const std::filesystem::path& root);

/// A folder-tree job from `source` to `destination`, the destination being its own volume.
ArchiveJob localJob(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace zelto
