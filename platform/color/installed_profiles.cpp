// platform/color/installed_profiles.cpp: the colour folders scanned with Little CMS.
#include "platform/color/installed_profiles.h"
#include "platform/core/unicode.h"

#include <lcms2.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

namespace zelto {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::optional<std::vector<std::uint8_t>> readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

/// The profile's description, as one line without control characters or
/// the blanks profiles pad it with; none when Little CMS cannot open the
/// bytes, "" when the profile has no description.
std::optional<std::string> description(const std::vector<std::uint8_t>& icc) {
  if (icc.empty()) return std::nullopt;
  cmsHPROFILE p = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  if (!p) return std::nullopt;
  std::string name;
  const cmsUInt32Number n = cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", nullptr, 0);
  if (n > 1) {
    name.resize(n);
    cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", name.data(), n);
    name.resize(std::min<std::size_t>(name.find('\0'), name.size()));
  }
  cmsCloseProfile(p);
  return singleLineText(name, 200);
}

std::filesystem::path fromEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::filesystem::path(v) : std::filesystem::path();
}

}  // namespace

std::vector<std::filesystem::path> profileFolders() {
  const std::filesystem::path home = fromEnv("HOME");
  std::filesystem::path data = fromEnv("XDG_DATA_HOME");
  if (data.empty() && !home.empty()) data = home / ".local/share";
  std::vector<std::filesystem::path> out = {"/usr/share/color/icc", "/usr/local/share/color/icc"};
  if (!data.empty()) out.push_back(data / "color/icc");
  if (!home.empty()) out.push_back(home / ".local/share/icc");
  return out;
}

std::optional<std::string> iccDeviceClass(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  char header[20] = {};
  in.read(header, sizeof header);
  if (in.gcount() < 16) return std::nullopt;
  return std::string(header + 12, 4);
}

namespace {

// Bounds of a scan: how deep it goes below a colour folder, how many
// entries it looks at in all, and the largest file it reads.
constexpr int kMaxDepth = 6;
constexpr int kMaxEntries = 20000;
constexpr std::uintmax_t kMaxProfileBytes = 64u << 20;

/// A profile found, with what tells its bytes from another's at a glance.
struct Found {
  InstalledProfile profile;
  std::size_t size = 0;
  std::size_t hash = 0;
};

/// The profile at `file`, when it is a printer or display profile Little CMS opens.
std::optional<Found> candidate(const std::filesystem::path& file) {
  const std::string ext = lower(file.extension().string());
  if (ext != ".icc" && ext != ".icm") return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxProfileBytes) return std::nullopt;
  const auto cls = iccDeviceClass(file);
  if (!cls || (*cls != "prtr" && *cls != "mntr")) return std::nullopt;
  const auto bytes = readWhole(file);
  if (!bytes) return std::nullopt;
  const auto name = description(*bytes);
  if (!name) return std::nullopt;
  const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return Found{{file, name->empty() ? file.stem().string() : *name}, bytes->size(), std::hash<std::string_view>{}(view)};
}

/// Whether `f` holds the same bytes as one of `kept` (a link to it, or a copy).
bool repeats(const Found& f, const std::vector<Found>& kept) {
  for (const Found& k : kept) {
    if (k.size != f.size || k.hash != f.hash) continue;
    const auto a = readWhole(k.profile.path);
    if (a && a == readWhole(f.profile.path)) return true;
  }
  return false;
}

}  // namespace

std::vector<InstalledProfile> listInstalledProfiles(const std::vector<std::filesystem::path>& folders) {
  std::vector<Found> kept;
  int seen = 0;
  for (const std::filesystem::path& folder : folders) {
    std::error_code ec;
    // Into subfolders (a package's own folder such as colord/), never
    // through a link to a folder, so a loop cannot hold the scan.
    std::filesystem::recursive_directory_iterator it(
        folder, std::filesystem::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    std::vector<Found> found;
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec || ++seen > kMaxEntries) break;
      const std::filesystem::path& file = it->path();
      const std::string base = file.filename().string();
      if (base.empty() || base[0] == '.') {
        it.disable_recursion_pending();
        continue;
      }
      if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
      if (auto p = candidate(file)) found.push_back(std::move(*p));
    }
    // Listing order differs between file systems: within a folder, by path.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.profile.path < b.profile.path; });
    for (Found& f : found) {
      if (!repeats(f, kept)) kept.push_back(std::move(f));
    }
  }
  std::vector<InstalledProfile> out;
  for (Found& f : kept) out.push_back(std::move(f.profile));
  return out;
}

ProfileFileCache& ProfileFileCache::shared() {
  static ProfileFileCache cache;
  return cache;
}

std::shared_ptr<const ColorSpace> ProfileFileCache::open(const std::filesystem::path& path) {
  std::error_code ec;
  const auto mtime = std::filesystem::last_write_time(path, ec);
  std::lock_guard lock(mutex_);
  if (ec) {
    entries_.erase(path.string());
    return nullptr;
  }
  if (auto it = entries_.find(path.string()); it != entries_.end() && it->second.mtime == mtime) {
    return it->second.space;
  }
  ++reads_;
  std::shared_ptr<const ColorSpace> space;
  if (const auto bytes = readWhole(path)) {
    if (const auto name = description(*bytes)) {
      space = ColorSpace::fromICC(*bytes, name->empty() ? path.stem().string() : *name);
    }
  }
  entries_[path.string()] = {mtime, space};
  return space;
}

int ProfileFileCache::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace zelto
