// app/shell/folder_picking.h: what the folder picker needs besides its view.
//
// The picker opens in the folder last chosen for the same purpose
// ("import", "export", "archive" ...; stored in the settings file under
// "picker.<purpose>.folder") while it still exists, else in the user's
// Pictures folder (XDG_PICTURES_DIR), else in the home folder. Its "New
// Folder" button makes one folder inside the shown one; a name that is
// empty, ".", "..", holds a slash or a NUL, or already exists is refused
// with a sentence saying why, and nothing is made.
//
// Example:
//   newFolderProblem("2024/05")  // "A folder name cannot contain \"/\"."
//   createFolder("/home/ann/Pictures", "Trip")  // nullopt: made
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

class UserDefaults;

/// Why `name` cannot be a new folder's name, or none.
std::optional<std::string> newFolderProblem(std::string_view name);

/// Makes `parent`/`name`; none on success, else the sentence to show.
std::optional<std::string> createFolder(const std::filesystem::path& parent, std::string_view name);

/// Where the picker for `purpose` opens.
std::filesystem::path pickerStartFolder(const UserDefaults& defaults, std::string_view purpose);

/// Remembers `folder` as the last one chosen for `purpose`.
void rememberPickedFolder(UserDefaults& defaults, std::string_view purpose, const std::filesystem::path& folder);

}  // namespace zelto
