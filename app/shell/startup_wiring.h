// app/shell/startup_wiring.h: what the application does once its library window has a frame.
//
// The first frame of the library window is the launch's finish line: the
// time from the process's start to it is recorded as "launch.first-frame"
// (kept only between 0 and 120 s), and the work the first frame does not
// need starts after it: the library's background work (places) and the
// import of a folder named on the command line. It all happens once per
// process, however often the window is shown again.
//
// Command line: the arguments after the program are examined in order; one
// beginning with "-" is skipped (the value after such an option is
// examined like any other argument); the first that names an existing
// folder is imported, and no other. Files and missing paths are skipped.
//
// Example:
//   firstFolderArgument({"zelto", "-v", "/card"}, isDir)  // "/card"
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelto {

/// The folder to import from `arguments` (the program first), or none.
std::optional<std::filesystem::path> firstFolderArgument(
    const std::vector<std::string>& arguments,
    const std::function<bool(const std::filesystem::path&)>& isDirectory);

/// Seconds since this process started (10 ms steps), or none when the
/// system does not say.
std::optional<double> secondsSinceProcessStart();

/// Records "launch.first-frame" for `seconds`, when it lies in [0, 120].
void recordFirstFrame(double seconds);

}  // namespace zelto
