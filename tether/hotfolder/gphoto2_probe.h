// tether/hotfolder/gphoto2_probe.h: whether a gphoto2 camera library is
// installed where this system keeps shared libraries.
//
// The probe only asks whether files exist, in a fixed order: the versioned
// and the plain name in the build's multiarch library folder, then the same
// in the local prefix. It neither loads nor opens the library.
//
// Example:
//   GPhoto2Probe::probe([](const std::string& p) { return std::filesystem::exists(p); });
//   // "/usr/lib/x86_64-linux-gnu/libgphoto2.so.6"
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelto::GPhoto2Probe {

/// The four candidate paths, in the order they are asked about.
const std::vector<std::string>& candidates();
/// The first candidate `fileExists` says yes to; asks no further after a yes.
std::optional<std::string> probe(const std::function<bool(const std::string&)>& fileExists);

}  // namespace zelto::GPhoto2Probe
