/*
 * Holds the fixed list of library paths and returns the first one the caller's check accepts, or
 * nullopt when it accepts none.
 */
#include "tether/hotfolder/gphoto2_probe.h"

#ifndef ZELTO_MULTIARCH_LIBDIR
// Must stay a string literal, since it is joined to the file names at compile time.
#define ZELTO_MULTIARCH_LIBDIR "/usr/lib/x86_64-linux-gnu"
#endif

namespace zelto::GPhoto2Probe {

const std::vector<std::string>& candidates() {
  static const std::vector<std::string> list{
      ZELTO_MULTIARCH_LIBDIR "/libgphoto2.so.6",
      ZELTO_MULTIARCH_LIBDIR "/libgphoto2.so",
      "/usr/local/lib/libgphoto2.so.6",
      "/usr/local/lib/libgphoto2.so",
  };
  return list;
}

std::optional<std::string> probe(const std::function<bool(const std::string&)>& fileExists) {
  for (const auto& path : candidates())
    if (fileExists(path)) return path;
  return std::nullopt;
}

}  // namespace zelto::GPhoto2Probe
