// app/library/file_revealer.h: showing photo files in the desktop's file manager.
//
// Asks the session's file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems) to open the files' folders with
// the files selected. The call is asynchronous: the GUI thread never waits
// for the bus. When no file manager answers (no session bus, no service,
// an error reply), each distinct folder is opened instead through the
// desktop's URL handler, which shows the folder without a selection.
//
// Example:
//   revealFiles({"/photos/a/IMG_0001.CR2"});
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace zelto {

/// Reveals `files` (nothing for an empty list); returns at once.
void revealFiles(const std::vector<std::filesystem::path>& files);

/// What `revealFiles` does when the file manager does not answer: the
/// folders of `files`, each once, in first-seen order.
std::vector<std::filesystem::path> fallbackFolders(const std::vector<std::filesystem::path>& files);

}  // namespace zelto
