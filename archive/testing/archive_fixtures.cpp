/*
 * Builds and inspects the folder trees of the archive tests: seeded files go in, digests keyed by
 * relative path come out, and comparing two such maps shows whether a file was lost, changed or
 * added.
 */
#include "archive/testing/archive_fixtures.h"

#include <fstream>
#include <random>
#include <vector>

#include "platform/crypto/sha256.h"

namespace zelto {

void writeSizedFile(const std::filesystem::path& path, std::int64_t size, std::uint32_t seed) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The standard fixes this generator's sequence, so the same seed and size give the same bytes on
  // each run.
  std::mt19937 random(seed);
  std::vector<char> block(64 * 1024);
  std::int64_t left = size;
  while (left > 0) {
    for (char& c : block) c = static_cast<char>(random());
    // The last block is cut to fit: 40,000 bytes take one partial block of the 65,536. A size of
    // zero leaves an empty file.
    std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size()));
    out.write(block.data(), n);
    left -= n;
  }
}

std::map<std::string, std::string> treeDigests(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  // A missing root gives the same empty map as an empty folder.
  if (!std::filesystem::exists(root)) return out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::string name = item.path().filename().string();
    // The archive's own files are left out so that a destination can equal its source.
    if (name == "archive-manifest.json" || name == ".zelto-archive.lock" || name.ends_with(".zelto-part")) continue;
    // An atomic write's temporary (".<name>.tmp-<pid>-XXXXXX") left by a
    // killed run carries no final name; the next write of the file sweeps it.
    if (name.starts_with('.') && name.find(".tmp-") != std::string::npos) continue;
    // Relative keys let trees in different places compare equal.
    out[std::filesystem::relative(item.path(), root).string()] = sha256HexOfFile(item.path());
  }
  return out;
}

std::vector<std::string> partFiles(const std::filesystem::path& root) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(root)) return out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (item.path().filename().string().ends_with(".zelto-part")) out.push_back(item.path().string());
  }
  return out;
}

ArchiveJob localJob(const std::filesystem::path& source, const std::filesystem::path& destination) {
  return ArchiveJob(source, destination, destination.parent_path(), ArchiveJob::Kind::event, std::nullopt);
}

}  // namespace zelto
