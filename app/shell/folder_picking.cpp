/*
 * Backs a folder picker: it lists places to begin from, judges a typed path, makes new folders and
 * remembers the last folder for each purpose. Problems with a path or name come back as sentences
 * ready to show. typedFolder runs folderError as a job with a time limit and turns its code into
 * text; pickerStartFolder and rememberPickedFolder meet only in the defaults key that both build
 * with the same helper.
 */
#include "app/shell/folder_picking.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>

#include "photo/mount_info.h"
#include "platform/defaults/user_defaults.h"
#include "platform/fs/app_folders.h"
#include "raw/raw_file_opener.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

std::string key(std::string_view purpose) { return "picker." + std::string(purpose) + ".folder"; }

std::string inQuotes(const std::string& path) { return "\u201C" + path + "\u201D"; }

// What `folderError` gives for a path that is there and is no folder: a
// file that can be read, or anything else.
constexpr int kReadableFile = -1;
// Both marks are negative because errno values are positive and 0 already means a readable folder,
// so one int can hold all the outcomes.
constexpr int kNotAFolder = -2;

// Errno of looking at `folder` as a folder to list: 0 when it is one that
// can be read, kReadableFile or kNotAFolder when it is something else.
int folderError(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  if (S_ISREG(st.st_mode) && ::access(folder.c_str(), R_OK) == 0) return kReadableFile;
  if (!S_ISDIR(st.st_mode)) return kNotAFolder;
  // stat can succeed on a folder that may not be listed; only opening it brings out EACCES.
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return errno;
  ::closedir(dir);
  return 0;
}

}  // namespace

std::vector<PickerPlace> pickerPlaces(const MountTable& table) {
  const AppFolders folders = AppFolders::fromEnvironment();
  std::vector<PickerPlace> places{{PickerPlace::Kind::home, "Home", folders.home}};
  std::error_code ec;
  if (folders.pictures != folders.home && fs::is_directory(folders.pictures, ec)) {
    places.push_back({PickerPlace::Kind::pictures, "Pictures", folders.pictures});
  }
  std::vector<PickerPlace> volumes;
  for (const Mount& m : table.mounts()) {
    if (!m.isVolume() || m.mountPoint == "/") continue;
    const auto same = [&](const PickerPlace& p) { return p.folder == m.mountPoint; };
    if (std::any_of(volumes.begin(), volumes.end(), same)) continue;  // mounted over: one place
    const std::string name = fs::path(m.mountPoint).filename().string();
    volumes.push_back({m.isNetwork() ? PickerPlace::Kind::share : PickerPlace::Kind::card, name, m.mountPoint});
  }
  // Only the volumes are sorted, so Home and Pictures stay in front. The order is by bytes: "Zip"
  // comes before "card".
  std::sort(volumes.begin(), volumes.end(), [](const PickerPlace& a, const PickerPlace& b) { return a.name < b.name; });
  places.insert(places.end(), volumes.begin(), volumes.end());
  return places;
}

TypedFolder typedFolder(const fs::path& shown, std::string_view typed) {
  const auto first = typed.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {std::nullopt, "Type the path of a folder."};
  const auto last = typed.find_last_not_of(" \t");
  // The tilde is expanded before the absolute test: "~/x" is not absolute, and would otherwise be
  // joined to the shown folder. With "/a" shown, " b " is trimmed to "b" and becomes "/a/b".
  std::string path = expandingTildeInPath(typed.substr(first, last - first + 1));
  // The system calls stop at the first NUL, so a shorter path than the typed one would be checked.
  if (path.find('\0') != std::string::npos) return {std::nullopt, "A path cannot contain a NUL character."};
  if (!fs::path(path).is_absolute()) path = (shown / path).string();
  path = standardizedPath(path);
  // A share whose server is gone may never answer: the look runs on the
  // file opener's threads and is given up after the limit.
  auto error = std::make_shared<int>(0);
  // The job shares ownership of the result and has its own copy of the path, because after a
  // timeout it may still be running when this function has returned. The result is read only when
  // run reports an answer.
  const bool answered = RawFileOpener::shared().run(
      path, [error, path] { *error = folderError(path); }, RawFileOpener::Clock::now() + typedFolderLimit);
  if (!answered) {
    return {std::nullopt, "The folder " + inQuotes(path) + " does not answer: its disk or share may be gone."};
  }
  switch (*error) {
    case 0: return {fs::path(path), ""};
    case ENOENT:
    case ENOTDIR: return {std::nullopt, "There is no folder " + inQuotes(path) + "."};
    case kReadableFile: return {std::nullopt, inQuotes(path) + " is a file, not a folder.", fs::path(path)};
    case kNotAFolder: return {std::nullopt, inQuotes(path) + " is a file, not a folder."};
    case EACCES:
    case EPERM: return {std::nullopt, "The folder " + inQuotes(path) + " cannot be read: you do not have permission."};
    default: return {std::nullopt, "The folder " + inQuotes(path) + " cannot be read: " + std::strerror(*error) + "."};
  }
}

std::optional<std::string> newFolderProblem(std::string_view name) {
  if (name.find_first_not_of(" \t") == std::string_view::npos) return "Type a name for the new folder.";
  if (name == "." || name == "..") return "\"" + std::string(name) + "\" cannot be a folder name.";
  // Joining an absolute name such as "/tmp" to the parent would discard the parent altogether.
  if (name.find('/') != std::string_view::npos) return "A folder name cannot contain \"/\".";
  if (name.find('\0') != std::string_view::npos) return "A folder name cannot contain a NUL character.";
  return std::nullopt;
}

std::optional<std::string> createFolder(const fs::path& parent, std::string_view name) {
  if (auto problem = newFolderProblem(name)) return problem;
  const fs::path folder = parent / fs::path(std::string(name));
  std::error_code ec;
  // create_directory returns false with no error for a folder already there, so this test supplies
  // the reason to show.
  if (fs::exists(folder, ec)) return "\"" + std::string(name) + "\" already exists here.";
  if (!fs::create_directory(folder, ec) || ec) {
    return "The folder \"" + std::string(name) + "\" could not be made: " + ec.message() + ".";
  }
  return std::nullopt;
}

fs::path pickerStartFolder(const UserDefaults& defaults, std::string_view purpose) {
  std::error_code ec;
  // A stored value that is no string, is relative or no longer names a folder is passed over, and
  // Pictures, then Home, takes its place.
  if (auto v = defaults.value(key(purpose)); v && v->is_string()) {
    const fs::path last = v->get<std::string>();
    if (last.is_absolute() && fs::is_directory(last, ec)) return last;
  }
  const AppFolders folders = AppFolders::fromEnvironment();
  return fs::is_directory(folders.pictures, ec) ? folders.pictures : folders.home;
}

void rememberPickedFolder(UserDefaults& defaults, std::string_view purpose, const fs::path& folder) {
  try {
    defaults.set(key(purpose), folder.string());
  } catch (const std::exception&) {
    // Only a convenience: the picker then opens in Pictures next time.
  }
}

}  // namespace zelto
