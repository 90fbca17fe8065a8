// tests/support/command_output.h: what a shell command prints, for tests
// that check our files with the tools that read them (exiftool, sqlite3,
// sha256sum).
//
// The command runs through /bin/sh as written, so redirections such as
// " 2>&1" or " 2>/dev/null" are part of it; its exit status is not looked at.
//
// Example:
//   std::string rows = commandOutput("sqlite3 -readonly 'cat.db' 'SELECT id FROM image'");
#pragma once

#include <string>

namespace zelto {

/// Everything `command` writes to its standard output, byte for byte; empty
/// when the shell cannot be started.
std::string commandOutput(const std::string& command);

}  // namespace zelto
