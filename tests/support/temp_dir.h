// tests/support/temp_dir.h: a real temporary folder for one test.
//
// Created fresh under $TMPDIR (or /tmp) and removed with everything in it
// when the object goes. Tests that touch application folders point HOME and
// the XDG variables into one with `TempHome`.
//
// Example:
//   TempDir dir;
//   writeFile(dir.path() / "a.txt", "x");
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "tests/support/scoped_env.h"

namespace zelto {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// A temporary HOME with XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME and
/// XDG_STATE_HOME inside it, restored when the object goes.
class TempHome {
 public:
  TempHome();
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

/// Writes `bytes` to `path` (creating folders), for fixtures.
void writeTestFile(const std::filesystem::path& path, std::string_view bytes);

/// The whole content of `path`; empty when it cannot be read.
std::string readTestFile(const std::filesystem::path& path);

}  // namespace zelto
