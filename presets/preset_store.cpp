/*
 * Keeps user presets as one JSON file each, named after the upper-case id, and merges them with
 * the built-in ones for display. Bytes come in through readPresetFileBytes and PresetFile::decode
 * and go out through PresetFile::encode and writeFileAtomically. storedPreset, write and
 * saveLocked take no lock and rely on their caller holding mutex_. Built-in presets live outside
 * the folder, and save, remove and rename refuse their ids.
 */
#include "presets/preset_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "photo/catalog_locator.h"
#include "platform/core/collation.h"
#include "platform/core/unicode.h"
#include "platform/core/uuid.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"
#include "presets/preset_validation.h"

namespace zelto {

namespace {

namespace fs = std::filesystem;
using Failure = PresetFile::Failure;

std::string describe(PresetStoreError::Case c, const std::string& id, const std::vector<std::string>& issues) {
  switch (c) {
    case PresetStoreError::Case::builtIn: return "builtIn(" + id + ")";
    case PresetStoreError::Case::notFound: return "notFound(" + id + ")";
    case PresetStoreError::Case::invalid: return "invalid(" + PresetFile::listText(issues) + ")";
  }
  return "invalid";
}

// Owns a descriptor and closes it on every exit, including the throws in readPresetFileBytes.
// Copying is deleted because two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void ensureDirectory(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw FsError::fromErrno(ec.value(), "create the folder", folder);
}

// Stable: equal groups and names keep file-name order. Indices are sorted,
// so each preset moves once.
std::vector<DevelopPreset> sortedForDisplay(std::vector<DevelopPreset> presets) {
  std::vector<std::size_t> order(presets.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const DevelopPreset& a = presets[x];
    const DevelopPreset& b = presets[y];
    int byGroup = localizedStandardCompare(a.group, b.group);
    if (byGroup != 0) return byGroup < 0;
    return localizedStandardCompare(a.name, b.name) < 0;
  });
  std::vector<DevelopPreset> out;
  out.reserve(DevelopPreset::builtIns().size() + presets.size());
  out.insert(out.end(), DevelopPreset::builtIns().begin(), DevelopPreset::builtIns().end());
  for (std::size_t i : order) out.push_back(std::move(presets[i]));
  return out;
}

const DevelopPreset* builtInPreset(const std::string& id) {
  for (const DevelopPreset& p : DevelopPreset::builtIns()) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

}  // namespace

PresetStoreError::PresetStoreError(Case c, std::string presetID, std::vector<std::string> list)
    : Error(describe(c, presetID, list)), kase(c), id(std::move(presetID)), issues(std::move(list)) {}

std::string problemReason(const Failure& failure) {
  switch (failure.kase) {
    case Failure::Case::tooLarge: return "file too large";
    case Failure::Case::notAPresetFile: return "not a develop preset file";
    case Failure::Case::invalid: {
      std::string text = "invalid values: ";
      // At most three issues are shown, so five of them give "invalid values: a; b; c".
      for (std::size_t i = 0; i < failure.issues.size() && i < 3; ++i) {
        if (i) text += "; ";
        text += failure.issues[i];
      }
      return text;
    }
    case Failure::Case::unsupportedFormatVersion:
      return "written by a newer version (format " + std::to_string(failure.version) + ")";
    case Failure::Case::unsupportedRecipeSchema:
      return "recipe schema " + std::to_string(failure.version) + " is newer than supported";
  }
  return "not a develop preset file";
}

std::string readPresetFileBytes(const fs::path& path) {
  // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO, which the S_ISREG
  // test below then refuses.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) throw FsError::fromErrno(errno, "open", path);
  // Asks the open descriptor, not the path, so the checks apply to the same file that is read,
  // even if the path is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw FsError::fromErrno(errno, "read", path);
  if (S_ISDIR(st.st_mode)) throw FsError::fromErrno(EISDIR, "read", path);
  if (!S_ISREG(st.st_mode)) {
    throw FsError(FsError::Case::ioError, path, "Could not read \"" + path.string() + "\": it is not a regular file");
  }
  if (static_cast<std::uint64_t>(st.st_size) > PresetFile::maxBytes) throw Failure(Failure::Case::tooLarge);
  // One byte beyond the limit tells a file that grew since fstat.
  std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t used = 0;
  // A steady file of 100 bytes gets a buffer of 101: one read can return all 100, and the next
  // returns 0 and ends the loop without a resize. For a growing file the buffer doubles up to
  // maxBytes + 1, and filling that proves the file too large.
  while (used < PresetFile::maxBytes + 1) {
    if (used == bytes.size()) bytes.resize(std::min(bytes.size() * 2, PresetFile::maxBytes + 1));
    ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FsError::fromErrno(errno, "read", path);
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  if (used > PresetFile::maxBytes) throw Failure(Failure::Case::tooLarge);
  return bytes;
}

fs::path PresetStore::defaultDirectory() { return CatalogLocator::applicationSupportDirectory() / "DevelopPresets"; }

// Returns no name unless isUUIDString accepts the id, so callers build paths from UUIDs alone.
// Upper case gives one file per id whichever case the caller uses.
std::optional<std::string> PresetStore::fileName(const std::string& id) {
  if (!isUUIDString(id)) return std::nullopt;
  std::string upper = id;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper + ".json";
}

PresetListing PresetStore::listing() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that is missing or cannot be opened sets ec and yields no names, so the listing then
  // holds just the built-ins.
  for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".json") names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified. Sorting fixes which file wins a duplicate id (the first by
  // name) and the order of the problems.
  std::sort(names.begin(), names.end());

  PresetListing out;
  std::unordered_set<std::string> seen = DevelopPreset::builtInIDs();
  std::vector<DevelopPreset> user;
  user.reserve(names.size());
  for (const std::string& name : names) {
    std::string reason;
    try {
      DevelopPreset p = PresetFile::decode(readPresetFileBytes(directory_ / name));
      if (DevelopPreset::isBuiltInID(p.id)) {
        reason = "uses a built-in preset id";
      } else if (!seen.insert(p.id).second) {
        reason = "duplicate preset id";
      } else {
        user.push_back(std::move(p));
        continue;
      }
    } catch (const Failure& f) {
      // This handler stands before the general one so that a refused file gets the worded reason,
      // not the case name from what().
      reason = problemReason(f);
    } catch (const std::exception& e) {
      reason = e.what();
    }
    out.problems.push_back({name, std::move(reason)});
  }
  out.presets = sortedForDisplay(std::move(user));
  return out;
}

std::vector<DevelopPreset> PresetStore::userPresets() const {
  std::vector<DevelopPreset> all = allPresets();
  std::erase_if(all, [](const DevelopPreset& p) { return p.isBuiltIn(); });
  return all;
}

std::optional<DevelopPreset> PresetStore::storedPreset(const std::string& id) const {
  std::optional<std::string> name = fileName(id);
  if (!name) return std::nullopt;
  try {
    return PresetFile::decode(readPresetFileBytes(directory_ / *name));
  } catch (const std::exception&) {
    // Missing, unreadable and refused files all look alike here, so rename reports a damaged file
    // as notFound.
    return std::nullopt;
  }
}

std::optional<DevelopPreset> PresetStore::preset(const std::string& id) const {
  if (const DevelopPreset* p = builtInPreset(id)) return *p;
  std::lock_guard lock(mutex_);
  return storedPreset(id);
}

void PresetStore::write(const DevelopPreset& preset) const {
  std::optional<std::string> name = fileName(preset.id);
  if (!name) throw PresetStoreError(PresetStoreError::Case::invalid, preset.id, {"id is not a UUID"});
  ensureDirectory(directory_);
  // Encoding comes before the file is touched: a number that is not finite throws here and leaves
  // the stored preset as it was.
  std::string bytes = PresetFile::encode(preset);
  writeFileAtomically(directory_ / *name, bytes);
}

void PresetStore::saveLocked(DevelopPreset preset) const {
  if (preset.isBuiltIn()) throw PresetStoreError(PresetStoreError::Case::builtIn, preset.id);
  // Trimmed before validation, so the name is judged as it will be stored and one made of spaces
  // counts as empty.
  preset.name = trimmedWhitespace(preset.name);
  std::vector<std::string> issues = validatePreset(preset);
  if (!issues.empty()) throw PresetStoreError(PresetStoreError::Case::invalid, preset.id, std::move(issues));
  write(preset);
}

void PresetStore::save(const DevelopPreset& preset) const {
  std::lock_guard lock(mutex_);
  saveLocked(preset);
}

void PresetStore::remove(const std::string& id) const {
  if (DevelopPreset::isBuiltInID(id)) throw PresetStoreError(PresetStoreError::Case::builtIn, id);
  std::lock_guard lock(mutex_);
  std::optional<std::string> name = fileName(id);
  if (!name) return;
  fs::path path = directory_ / *name;
  // ENOENT is accepted, so removing a preset that is already gone succeeds.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw FsError::fromErrno(errno, "remove", path);
}

void PresetStore::rename(const std::string& id, const std::string& newName) const {
  if (DevelopPreset::isBuiltInID(id)) throw PresetStoreError(PresetStoreError::Case::builtIn, id);
  std::lock_guard lock(mutex_);
  std::optional<DevelopPreset> stored = storedPreset(id);
  if (!stored) throw PresetStoreError(PresetStoreError::Case::notFound, id);
  std::string trimmed = trimmedWhitespace(newName);
  if (trimmed.empty()) throw PresetStoreError(PresetStoreError::Case::invalid, id, {"empty name"});
  stored->name = std::move(trimmed);
  write(*stored);
}

void PresetStore::exportPreset(const std::string& id, const fs::path& destination) const {
  // preset() takes and releases the lock itself, so this method does not hold mutex_ while the
  // destination is written.
  std::optional<DevelopPreset> p = preset(id);
  if (!p) throw PresetStoreError(PresetStoreError::Case::notFound, id);
  std::string bytes = PresetFile::encode(*p);
  writeFileAtomically(destination, bytes);
}

DevelopPreset PresetStore::importPreset(const fs::path& source) const {
  DevelopPreset p = PresetFile::decode(readPresetFileBytes(source));
  std::lock_guard lock(mutex_);
  std::error_code ec;
  // The lock covers both this test and the write, so no other call on this store can take the id
  // in between. A taken id is replaced by a new one, so that the import does not overwrite the
  // stored preset. fileName can be dereferenced because decode refuses an id that is not a UUID.
  if (p.isBuiltIn() || fs::exists(directory_ / *fileName(p.id), ec)) p.id = newUUIDString();
  // saveLocked trims only its own copy; trimming here too makes the returned preset match the
  // file.
  p.name = trimmedWhitespace(p.name);
  saveLocked(p);
  return p;
}

}  // namespace zelto
