// app/library/file_revealer.h: showing photo files in the desktop's file manager.
//
// Asks the session's file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems) to open the files' folders with
// the files selected. The call is asynchronous: the GUI thread never waits
// for the bus. When no file manager answers (no session bus, no service,
// an error reply), each distinct folder is opened instead through the
// desktop's opener (xdg-open), which shows the folder without a selection;
// when that fails too, `failed` gets the sentence to show.
//
// Example:
//   revealFiles({"/photos/a/IMG_0001.CR2"});
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zelto {

/// Reveals `files` (nothing for an empty list); returns at once. `failed`
/// (on the GUI thread, possibly later) says what could not be shown.
void revealFiles(const std::vector<std::filesystem::path>& files,
                 std::function<void(const std::string&)> failed = {});

/// "No file manager on this computer could show “/photos/a”."
std::string revealFailedText(const std::filesystem::path& folder);

/// What `revealFiles` does when the file manager does not answer: the
/// folders of `files`, each once, in first-seen order.
std::vector<std::filesystem::path> fallbackFolders(const std::vector<std::filesystem::path>& files);

}  // namespace zelto
