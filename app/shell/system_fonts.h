// app/shell/system_fonts.h: the fonts of a start whose home folders do not
// answer.
//
// fontconfig, the desktop's font library, reads the user's font folders
// ($XDG_DATA_HOME/fonts, ~/.fonts), its cache ($XDG_CACHE_HOME/fontconfig)
// and its settings ($XDG_CONFIG_HOME/fontconfig) the first time a window
// lays out text, on the GUI thread. When one of them lies on a share that
// does not answer, no window could come, not even the one that says the
// share does not answer. For such a start fontconfig is kept to the
// system's fonts and settings for the whole session: its configuration
// (the system's, without the user's parts) is written to the user's private
// runtime folder and named in FONTCONFIG_FILE, before any text is laid out.
// A FONTCONFIG_FILE the user set is left as it is.
//
// Example:
//   if (keepFontsOffVolume(AppFolders::fromEnvironment(), "/home")) ...  // the user's fonts are left out
#pragma once

#include <string>

#include "platform/fs/app_folders.h"

namespace zelto {

/// Keeps fontconfig off the user's folders when one of them lies on the
/// volume mounted at `mountPoint`; true when it did.
bool keepFontsOffVolume(const AppFolders& folders, const std::string& mountPoint);

}  // namespace zelto
