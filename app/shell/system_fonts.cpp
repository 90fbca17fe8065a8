/*
 * Points fontconfig at a configuration of the system's fonts alone when one of the user's font
 * places lies on the given volume. The mount table decides this by path, then the settings text is
 * built, written to the runtime folder and named in the environment. A step that fails returns
 * false and leaves the environment as it was. It must run before fontconfig first loads, since the
 * variable is read then.
 */
#include "app/shell/system_fonts.h"

#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "photo/mount_info.h"
#include "platform/fs/atomic_file.h"

namespace zelto {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemSettings = "/etc/fonts/conf.d";

/// The places fontconfig reads of the user's own.
std::vector<fs::path> userFontPlaces(const AppFolders& folders) {
  return {folders.data.parent_path() / "fonts", folders.home / ".fonts", folders.caches.parent_path() / "fontconfig",
          folders.home / ".fontconfig", folders.config.parent_path() / "fontconfig", folders.home / ".fonts.conf"};
}

bool onVolume(const MountTable& table, const fs::path& place, const std::string& mountPoint) {
  const Mount* mount = table.mountHolding(standardizedPath(place.string()));
  // A place with no known mount counts as not on the volume.
  return mount && mount->mountPoint == mountPoint;
}

/// The system's configuration without the user's parts (the system's
/// setting files, but for the one that reads the user's).
std::string systemFontSettings() {
  std::vector<std::string> parts;
  std::error_code ec;
  // With `ec`, a folder that cannot be opened gives no entries, and the text then holds just the
  // fixed folders.
  for (const auto& entry : fs::directory_iterator(kSystemSettings, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".conf") && name.find("user") == std::string::npos) parts.push_back(entry.path().string());
  }
  // Directory order is unspecified, while the numbered names, such as 10- before 60-, set the
  // order in which fontconfig applies them.
  std::sort(parts.begin(), parts.end());
  std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
      "  <dir>/usr/share/fonts</dir>\n  <dir>/usr/local/share/fonts</dir>\n"
      "  <cachedir>/var/cache/fontconfig</cachedir>\n";
  for (const std::string& part : parts) text += "  <include ignore_missing=\"yes\">" + part + "</include>\n";
  return text + "</fontconfig>\n";
}

}  // namespace

bool keepFontsOffVolume(const AppFolders& folders, const std::string& mountPoint) {
  const char* chosen = std::getenv("FONTCONFIG_FILE");
  if (chosen && *chosen) return false;
  const MountTable table = MountTable::current();
  const auto places = userFontPlaces(folders);
  if (std::none_of(places.begin(), places.end(), [&](const fs::path& p) { return onVolume(table, p, mountPoint); })) {
    return false;
  }
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  // Writing to a runtime folder on the silent volume could hang just as the fonts would.
  if (runtime.isEmpty() || onVolume(table, runtime.toStdString(), mountPoint)) return false;
  const fs::path file = fs::path(runtime.toStdString()) / "zelto-system-fonts.conf";
  try {
    writeFileAtomically(file, systemFontSettings());
  } catch (const std::exception&) {
    return false;
  }
  // Overwriting (1) matters: a variable set but empty gets past the check above and must be
  // replaced.
  return ::setenv("FONTCONFIG_FILE", file.c_str(), 1) == 0;
}

}  // namespace zelto
