/*
 * Keeps one JSON envelope per photo on disk and gives an analysis back only when it still fits the
 * source file and the algorithm. Saving encodes the whole text first and then writes it
 * atomically; loading reads, decodes, checks whose analysis it is, and compares versions and stamp
 * last. Failures end as a miss or as no change, so callers simply analyse the photo again.
 */
#include "cull/cull_result_store.h"

#include <system_error>

#include "platform/fs/app_folders.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {
namespace {

struct Envelope {
  std::int64_t format = 0;
  std::int64_t algorithm = 0;
  SourceStamp stamp;
  CullAnalysis analysis;
};

// Turns text into an envelope or nothing: a missing key, a wrong type or broken JSON ends in one
// of the two catches. Versions are not judged here, so load can tell a damaged entry from an
// outdated one.
std::optional<Envelope> decodeEnvelope(const std::string& text) {
  try {
    const Json j = parseJSON(text);
    if (!j.is_object()) return std::nullopt;
    Envelope e;
    e.format = requireInt(j, "format");
    e.algorithm = requireInt(j, "algorithm");
    e.stamp = {requireInt(j, "mtimeNanos"), requireInt(j, "size")};
    e.analysis = requireMember(j, "analysis").get<CullAnalysis>();
    return e;
  } catch (const JsonError&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::filesystem::path CullResultStore::defaultDirectory() {
  const AppFolders folders = AppFolders::fromEnvironment();
  // Without a cache folder the entries go under the temporary folder, with "Zelto" added to keep
  // them apart from other programs' files.
  const std::filesystem::path base =
      folders.caches.empty() ? folders.temporary / "Zelto" : folders.caches;
  return base / "CullAnalysis";
}

std::filesystem::path CullResultStore::entryPath(ImageID imageID) const {
  return directory_ / (std::to_string(imageID.rawValue) + ".json");
}

std::optional<CullAnalysis> CullResultStore::load(ImageID imageID, SourceStamp stamp) const {
  const std::filesystem::path path = entryPath(imageID);
  std::string text;
  try {
    text = readFile(path);
  } catch (const FsError&) {
    return std::nullopt;  // no entry (or unreadable): a miss, the disk untouched
  }
  std::error_code ignored;
  const std::optional<Envelope> e = decodeEnvelope(text);
  // This test comes before the version test because it deletes. An entry that decodes and names
  // the right photo but has another format, algorithm or stamp reaches the next check and stays on
  // disk.
  if (!e || e->analysis.imageID != imageID) {
    std::filesystem::remove(path, ignored);
    return std::nullopt;
  }
  if (e->format != formatVersion || e->algorithm != algorithm_ || e->stamp != stamp) return std::nullopt;
  return e->analysis;
}

void CullResultStore::save(const CullAnalysis& analysis, SourceStamp stamp) const {
  std::string text;
  try {
    // Encoding happens before any disk access, so an analysis that cannot be encoded leaves the
    // earlier entry untouched.
    text = dumpJSON(Json{{"format", formatVersion},
                         {"algorithm", algorithm_},
                         {"mtimeNanos", stamp.mtimeNanos},
                         {"size", stamp.size},
                         {"analysis", analysis}});
  } catch (const JsonError&) {
    return;  // a non-finite number: nothing is written, the photo is analysed again
  }
  std::error_code ignored;
  std::filesystem::create_directories(directory_, ignored);
  try {
    writeFileAtomically(entryPath(analysis.imageID), text);
  } catch (const FsError&) {
    // Advisory cache: the earlier entry, if any, stays as it was.
  }
}

void CullResultStore::remove(ImageID imageID) const {
  std::error_code ignored;
  // A file that does not exist is no error for this overload, so removing twice is harmless.
  std::filesystem::remove(entryPath(imageID), ignored);
}

void CullResultStore::clear() const {
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

}  // namespace zelto
