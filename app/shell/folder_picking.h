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
// Its places are the home folder, the Pictures folder and every card, disk
// and share of the mount table, read from the table alone: a share whose
// server is gone is offered without being asked anything. A typed path
// opens when it names a folder that can be read: "~" stands for the home
// folder and a relative path starts in the shown folder; any other path is
// refused with a sentence saying why. A path to a file that can be read is
// refused as a folder but given as that file, which a picker of files
// chooses. The look at it waits at most
// `typedFolderLimit` for the disk or share that holds it.
//
// Example:
//   newFolderProblem("2024/05")  // "A folder name cannot contain \"/\"."
//   createFolder("/home/ann/Pictures", "Trip")  // nullopt: made
//   typedFolder("/home/ann", "~/Pictures/Sintra").folder  // "/home/ann/Pictures/Sintra"
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

class MountTable;
class UserDefaults;

/// One place of the picker's side list.
struct PickerPlace {
  enum class Kind { home, pictures, card, share };
  Kind kind = Kind::home;
  std::string name;              // "Home", "Pictures", or the volume's folder name ("EOS_DIGITAL")
  std::filesystem::path folder;  // absolute
  bool operator==(const PickerPlace&) const = default;
};

/// Home, Pictures (when it is a folder other than home), then the cards,
/// disks and shares mounted in `table` by name.
std::vector<PickerPlace> pickerPlaces(const MountTable& table);

/// What a typed path opens: the folder, or why it cannot.
struct TypedFolder {
  std::optional<std::filesystem::path> folder;  // standardised, absolute
  std::string problem;                          // "" when `folder` is set
  std::optional<std::filesystem::path> file;    // the readable file named, standardised, absolute
};

inline constexpr std::chrono::seconds typedFolderLimit{3};

/// The folder `typed` names, seen from the folder `shown`.
TypedFolder typedFolder(const std::filesystem::path& shown, std::string_view typed);

/// Why `name` cannot be a new folder's name, or none.
std::optional<std::string> newFolderProblem(std::string_view name);

/// Makes `parent`/`name`; none on success, else the sentence to show.
std::optional<std::string> createFolder(const std::filesystem::path& parent, std::string_view name);

/// Where the picker for `purpose` opens.
std::filesystem::path pickerStartFolder(const UserDefaults& defaults, std::string_view purpose);

/// Remembers `folder` as the last one chosen for `purpose`.
void rememberPickedFolder(UserDefaults& defaults, std::string_view purpose, const std::filesystem::path& folder);

}  // namespace zelto
