/*
 * Gives a test a real folder of its own, can point HOME and the XDG variables into one, and writes
 * and reads fixture files. Failures while setting up or writing throw, so a test stops early,
 * while those of the clean-up are swallowed.
 */
#include "tests/support/temp_dir.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace zelto {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelto-test-XXXXXX";
  // mkdtemp writes the chosen name over the six X's in `pattern` itself, so the path is kept only
  // once that has succeeded.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable first so that tests of read-only folders clean up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The walk enters a folder only at the next increment, after its rights were added here. A
    // refused change does not end the walk, as increment sets `ec` anew.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

TempHome::TempHome() {
  env_.push_back(std::make_unique<ScopedEnv>("HOME", dir_.path().c_str()));
  const char* vars[][2] = {{"XDG_DATA_HOME", ".local/share"},
                           {"XDG_CACHE_HOME", ".cache"},
                           {"XDG_CONFIG_HOME", ".config"},
                           {"XDG_STATE_HOME", ".local/state"}};
  for (auto& v : vars) {
    // These folders are only named, not created.
    env_.push_back(std::make_unique<ScopedEnv>(v[0], (dir_.path() / v[1]).c_str()));
  }
}

void writeTestFile(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("could not write test file " + path.string());
}

std::string readTestFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zelto
