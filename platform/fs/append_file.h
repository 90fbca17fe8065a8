// platform/fs/append_file.h: lines added to the end of a log file.
//
// Logs that outlive a crash (the tether log, the import journal's list of
// landed files) take one line or a few at a time at their end. Each append
// opens the file for appending, so writers of one file never overwrite one
// another's bytes, writes all it was given and closes it. A kill in the
// middle of an append leaves at most its last line short; readers skip a
// line without its line feed.
//
// Example:
//   appendToFile(folder / "landed.log", path.string() + '\n');
#pragma once

#include <filesystem>
#include <string_view>

namespace zelto {

/// Appends `bytes` to `file`, created with mode 0600 when missing. False
/// when the file cannot be opened or not all bytes were written (a full
/// disk); never throws.
bool appendToFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace zelto
