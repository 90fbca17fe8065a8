#include "app/shell/folder_picking.h"

#include <exception>
#include <system_error>

#include "platform/defaults/user_defaults.h"
#include "platform/fs/app_folders.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

std::string key(std::string_view purpose) { return "picker." + std::string(purpose) + ".folder"; }

}  // namespace

std::optional<std::string> newFolderProblem(std::string_view name) {
  if (name.find_first_not_of(" \t") == std::string_view::npos) return "Type a name for the new folder.";
  if (name == "." || name == "..") return "\"" + std::string(name) + "\" cannot be a folder name.";
  if (name.find('/') != std::string_view::npos) return "A folder name cannot contain \"/\".";
  if (name.find('\0') != std::string_view::npos) return "A folder name cannot contain a NUL character.";
  return std::nullopt;
}

std::optional<std::string> createFolder(const fs::path& parent, std::string_view name) {
  if (auto problem = newFolderProblem(name)) return problem;
  const fs::path folder = parent / fs::path(std::string(name));
  std::error_code ec;
  if (fs::exists(folder, ec)) return "\"" + std::string(name) + "\" already exists here.";
  if (!fs::create_directory(folder, ec) || ec) {
    return "The folder \"" + std::string(name) + "\" could not be made: " + ec.message() + ".";
  }
  return std::nullopt;
}

fs::path pickerStartFolder(const UserDefaults& defaults, std::string_view purpose) {
  std::error_code ec;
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
