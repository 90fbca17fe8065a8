// app/archive/moved_archive_folder.h: finding an archive folder that was
// renamed or moved beside its recorded place.
//
// Only the siblings of the recorded folder are looked at, and a sibling is
// proved by its archive manifest: by the SHA-256 of the manifest file when
// one was recorded (the first match wins), else by its file list holding
// every expected name with the expected size (exactly one sibling must
// match). Reads only; safe off the GUI thread.
//
// Example:
//   auto found = findMovedArchiveFolder("/mnt/nas/2024/Trip", location.manifestHash, {{"a.CR3", 100}});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelto {

using ExpectedFile = std::pair<std::string, std::int64_t>;  // file name, size

std::optional<std::string> findMovedArchiveFolder(const std::string& archivePath,
                                                  const std::optional<std::string>& manifestHash,
                                                  const std::vector<ExpectedFile>& expected);

}  // namespace zelto
