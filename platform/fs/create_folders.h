// platform/fs/create_folders.h: a folder made with its missing parents, one
// level at a time, each new folder handed to the caller as it is made.
//
// A new folder's name is durable only once its parent has been synced
// after it was made (POSIX allows a file system to lose it otherwise), so a
// caller whose copies inside must survive a power cut notes each folder
// made here and syncs its parent before a copy counts as saved.
//
// Example:
//   if (int e = createFolders(root / "2026" / "2026-05-01")) fail(e);
//   createFolders(folder, std::nullopt, [&](const auto& made, const auto& make) { note(made); return make(); });
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace zelto {

/// Makes each folder `createFolders` makes, by calling `make` (0 or its
/// errno) and answering what it answered: a caller that must know which
/// folders are new (a new folder's name is durable only once its parent
/// is synced) notes each around its making.
using MakeFolder = std::function<int(const std::filesystem::path& folder, const std::function<int()>& make)>;

/// Creates `folder` with its missing parents (mode 0755); 0 or the errno
/// of the call that failed (ENOTDIR when a file is in the way). With
/// `device`, folders are made only inside an existing folder on that
/// device (ENODEV otherwise): a volume unmounted under a run leaves its
/// bare mount-point folder, and nothing is made there. `makeFolder`, when
/// given, makes each new folder and must not throw.
int createFolders(const std::filesystem::path& folder, std::optional<dev_t> device = std::nullopt,
                  const MakeFolder& makeFolder = nullptr) noexcept;

}  // namespace zelto
