/*
 * Builds the list of files to archive, either from a whole folder tree or from a chosen list of
 * files with their XMP sidecars. Both ways turn each file into an entry or, when it cannot be
 * archived, usually into an issue, so one bad file does not stop the plan. Archive names are
 * normalized to NFC and compared in lower case, while source names keep their spelling on disk.
 * Entries come out sorted by archive path, and nothing is copied or written here.
 */
#include "archive/archive_planner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unordered_map>

#include "platform/core/unicode.h"
#include "platform/fs/fs_error.h"

namespace zelto::ArchivePlanner {

namespace {

constexpr std::string_view partSuffix = ".zelto-part";

// Seconds times 1e9 plus nanoseconds: 1 s and 500,000,000 ns give 1,500,000,000. A signed 64-bit
// count reaches about 292 years either side of 1970; beyond that the result is nullopt instead of
// a wrapped number.
std::optional<std::int64_t> nanosOf(const struct timespec& t) {
  std::int64_t n = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(t.tv_sec), 1'000'000'000, &n) ||
      __builtin_add_overflow(n, static_cast<std::int64_t>(t.tv_nsec), &n)) {
    return std::nullopt;
  }
  return n;
}

// realpath needs the whole path to exist. For a missing file the existing part is still resolved,
// and if that fails too the path is only tidied as text. The result is therefore never an error;
// callers must check that the file exists.
std::string resolvedPath(const std::filesystem::path& p) {
  if (char* r = ::realpath(p.c_str(), nullptr)) {
    std::string out(r);
    std::free(r);
    return out;
  }
  std::error_code ec;
  auto w = std::filesystem::weakly_canonical(p, ec);
  return ec ? p.lexically_normal().string() : w.string();
}

std::string withSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Counts bytes, not characters: a component of 255 bytes passes, one of 256 does not.
bool anyComponentTooLong(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end - start >= 256) return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

std::string pathTooLongMessage() {
  return "The destination path would exceed " + std::to_string(maxDestinationPathBytes) + " bytes";
}

// The 1 is the slash between the folder and the relative path.
std::int64_t destinationBytes(const std::filesystem::path& destination, const std::string& rel) {
  return static_cast<std::int64_t>(destination.string().size() + 1 + rel.size());
}

ArchiveEntry entryFor(std::string path, std::string sourcePath, const struct stat& st, std::int64_t nanos) {
  ArchiveEntry e;
  e.path = std::move(path);
  e.sourcePath = std::move(sourcePath);
  e.size = st.st_size;
  e.mtimeNanos = nanos;
  // Derived from the nanoseconds so that the two fields describe the same moment.
  e.mtime = static_cast<double>(nanos) / 1e9;
  return e;
}

/// Whether this user may read the file `st` describes: the owner's read
/// bit for a file of this user (which no access list changes), else the
/// system's answer. Most photos are their owner's, and a second lookup of
/// every name is a third of a plan's time.
bool mayRead(int dirfd, const std::string& name, const struct stat& st) {
  if (st.st_uid == ::geteuid() && (st.st_mode & S_IRUSR) != 0) return true;
  // Also reached for this user's own file without the owner bit, since root may read it all the
  // same.
  return ::faccessat(dirfd, name.c_str(), R_OK, 0) == 0;
}

const std::string mtimeOutOfRange = "The modification time is outside the years 1678 to 2261";

/// The walk of one folder tree: pre-order, depth first, in listing order.
class TreeWalk {
 public:
  // Keeps references to the caller's vectors, which must outlive the walk.
  TreeWalk(std::string rootPath, std::vector<ArchiveEntry>& entries, std::vector<ArchiveIssue>& issues)
      : root_(std::move(rootPath)), entries_(entries), issues_(issues) {}

  // Takes ownership of `dirfd`: closedir closes it, or the explicit close does when fdopendir
  // fails. `relPrefix` is empty for the root and otherwise ends in "/". Each level of nesting
  // keeps one descriptor open.
  void walk(int dirfd, const std::string& relPrefix) {
    DIR* dir = ::fdopendir(dirfd);
    if (!dir) {
      int e = errno;
      ::close(dirfd);
      walkError(relPrefix, e);
      return;
    }
    while (true) {
      // readdir returns null both at the end and on an error; only errno tells them apart, so it
      // must be cleared before each call. After an error the entries found so far are kept.
      errno = 0;
      struct dirent* d = ::readdir(dir);
      if (!d) {
        if (errno != 0) walkError(relPrefix, errno);
        break;
      }
      std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      // `name` points into a buffer that a later readdir may overwrite, so visit gets copies.
      visit(::dirfd(dir), std::string(name), relPrefix + std::string(name));
    }
    ::closedir(dir);
  }

 private:
  void visit(int dirfd, const std::string& name, const std::string& rel) {
    if (isSkippedName(name)) return;  // never entered when it is a folder
    struct stat st {};
    // Looks the name up relative to the open folder and without following links, so a link is
    // reported as a link and cannot lead the walk out of the tree or into a loop.
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      issues_.push_back({rel, ArchiveIssueKind::unreadable, "Could not read file attributes"});
      return;
    }
    if (S_ISLNK(st.st_mode)) {
      issues_.push_back({rel, ArchiveIssueKind::skipped, "Symbolic link skipped"});
    } else if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW and O_DIRECTORY repeat the check made above, because the name may have been
      // replaced between the two calls.
      int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        walkError(rel + "/", errno);
        return;
      }
      walk(fd, rel + "/");
    } else if (S_ISREG(st.st_mode)) {
      if (!mayRead(dirfd, name, st)) {
        issues_.push_back({rel, ArchiveIssueKind::unreadable, "Not readable"});
        return;
      }
      auto nanos = nanosOf(st.st_mtim);
      if (!nanos) {
        issues_.push_back({rel, ArchiveIssueKind::unreadable, mtimeOutOfRange});
        return;
      }
      // The archive path is normalized, but the source path must keep the exact bytes on disk, or
      // the file might not be found again.
      entries_.push_back(entryFor(nfc(rel), rel, st, *nanos));
    }
    // Devices, sockets and pipes are not archived and need no issue.
  }

  // Reports the folder by its absolute path, unlike the issues in visit: with root "/src", the
  // prefix "sub/" becomes "/src/sub", and an empty prefix becomes "/src".
  void walkError(const std::string& relFolder, int e) {
    std::string rel = relFolder;
    if (!rel.empty() && rel.back() == '/') rel.pop_back();
    std::string absolute = rel.empty() ? root_ : withSlash(root_) + rel;
    issues_.push_back({absolute, ArchiveIssueKind::unreadable,
                       FsError::fromErrno(e, "read the folder", absolute).what()});
  }

  std::string root_;
  std::vector<ArchiveEntry>& entries_;
  std::vector<ArchiveIssue>& issues_;
};

// Equal paths can occur when two names differ only in Unicode form; the stable sort leaves them in
// listing order.
void sortByPath(std::vector<ArchiveEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ArchiveEntry& a, const ArchiveEntry& b) { return utf8Less(a.path, b.path); });
}

}  // namespace

const std::unordered_set<std::string>& skippedNames() {
  static const std::unordered_set<std::string> names = {
      ".DS_Store", ".Spotlight-V100", ".Trashes", ".fseventsd", "Thumbs.db", "archive-manifest.json",
      ".zelto-archive.lock"};
  return names;
}

// The tree walk applies this to files and folders alike. It keeps an archive's own manifest, lock
// and partly written files from being archived when the source is itself an archive.
bool isSkippedName(std::string_view name) {
  return skippedNames().count(std::string(name)) > 0 || name.starts_with("._") || name.ends_with(partSuffix);
}

// A source that is missing or not a folder throws, since there is nothing to plan. A folder that
// exists but cannot be opened gives a plan with one issue and no entries.
ArchivePlan plan(const ArchiveJob& job) {
  std::string root = resolvedPath(job.source);
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw FsError(FsError::Case::notFound, root, "The folder \"" + root + "\" does not exist");
  }
  ArchivePlan result;
  result.job = job;
  std::vector<ArchiveEntry> found;
  TreeWalk walk(root, found, result.issues);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    result.issues.push_back({root, ArchiveIssueKind::unreadable,
                             FsError::fromErrno(errno, "read the folder", root).what()});
  } else {
    walk.walk(fd, "");
  }
  // Sorting comes before the duplicate check so that the file kept does not depend on listing
  // order: "A.jpg" sorts before "a.jpg", so the first is kept and the second becomes an issue.
  sortByPath(found);
  std::unordered_set<std::string> kept;
  for (ArchiveEntry& e : found) {
    if (anyComponentTooLong(e.path)) {
      result.issues.push_back({e.path, ArchiveIssueKind::nameTooLong, "A name is longer than 255 bytes"});
      continue;
    }
    if (destinationBytes(job.destination, e.path) > maxDestinationPathBytes) {
      result.issues.push_back({e.path, ArchiveIssueKind::pathTooLong, pathTooLongMessage()});
      continue;
    }
    // Comes after the length checks, so a rejected file does not claim a name that another could
    // use.
    if (!kept.insert(lowerCased(e.path)).second) {
      result.issues.push_back({e.path, ArchiveIssueKind::duplicateName,
                               "Another file has the same name apart from case or accents"});
      continue;
    }
    result.entries.push_back(std::move(e));
  }
  return result;
}

ArchivePlan planFiles(const std::vector<std::filesystem::path>& files,
                      const std::filesystem::path& destination,
                      const std::optional<std::filesystem::path>& volumeRoot, ArchiveJob::Kind kind,
                      const std::optional<ArchiveEventInfo>& event, bool includeSidecars) {
  std::vector<std::string> resolved;
  resolved.reserve(files.size());
  for (const auto& f : files) resolved.push_back(resolvedPath(f));
  // Paths are resolved first, so two links to one file collapse in `seen`; sorting then makes the
  // plan independent of the order in which files were given.
  std::stable_sort(resolved.begin(), resolved.end(), utf8Less);

  // `owner` is the photo a sidecar belongs to; for a listed file it equals `file`.
  struct Pair {
    std::filesystem::path file;
    std::filesystem::path owner;
  };
  std::vector<Pair> pairs;
  std::unordered_set<std::string> seen;
  for (const std::string& u : resolved) {
    if (seen.insert(u).second) pairs.push_back({u, u});
    if (!includeSidecars) continue;
    // Sidecars not yet in the list go right after their photo, so the photo's fate is known when
    // they are reached in the main loop.
    for (const auto& s : xmpSidecars(u)) {
      if (seen.insert(s.string()).second) pairs.push_back({s, u});
    }
  }

  // Finds the deepest folder shared by all files. For /p/a/1.jpg and /p/b/2.jpg the parts are
  // {"/", "p", "a"} and {"/", "p", "b"}; two match, so the base becomes /p.
  std::vector<std::filesystem::path> common;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::vector<std::filesystem::path> parts;
    for (const auto& c : pairs[i].file.parent_path()) parts.push_back(c);
    if (i == 0) {
      common = parts;
      continue;
    }
    std::size_t n = 0;
    while (n < common.size() && n < parts.size() && common[n] == parts[n]) ++n;
    // At least one part stays: the leading "/", which the loop below skips because `base` already
    // starts with it.
    common.resize(std::max<std::size_t>(n, 1));
  }
  std::filesystem::path base = "/";
  for (std::size_t i = 1; i < common.size(); ++i) base /= common[i];
  // The closing slash makes the prefix end at a folder boundary: "/p/a/" does not match
  // "/p/ab/1.jpg".
  std::string basePrefix = withSlash(base.string());

  ArchivePlan result;
  // Remembers the folder given to each planned photo, empty for the top level, so that its
  // sidecars land beside it.
  std::unordered_map<std::string, std::string> folderPrefix;
  std::unordered_set<std::string> planned;  // owners that got an entry
  std::unordered_set<std::string> used;
  for (const Pair& pair : pairs) {
    const std::string filePath = pair.file.string();
    const bool isPhoto = pair.file == pair.owner;
    std::string name = nfc(pair.file.filename().string());
    struct stat st {};
    if (::stat(filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      result.issues.push_back(
          {filePath, ArchiveIssueKind::unreadable, "The file is missing or is not a regular file"});
      continue;
    }
    if (::access(filePath.c_str(), R_OK) != 0) {
      result.issues.push_back({filePath, ArchiveIssueKind::unreadable, "Not readable"});
      continue;
    }
    // A sidecar is of no use without its photo, so it is skipped when the photo got no entry.
    if (!isPhoto && !planned.count(pair.owner.string())) {
      result.issues.push_back({filePath, ArchiveIssueKind::skipped, "Its photo was not archived."});
      continue;
    }
    std::string folder;
    if (!isPhoto) {
      auto it = folderPrefix.find(pair.owner.string());
      if (it != folderPrefix.end()) folder = it->second;
    }
    // Captures by reference, so a second call sees the folder chosen below.
    auto relFor = [&] { return folder.empty() ? name : folder + "/" + name; };
    std::string rel = relFor();
    // Photos go to the top level first and get their folder's name only on a clash. With
    // /p/a/1.jpg planned as "1.jpg", /p/b/1.jpg becomes "b/1.jpg", given that sanitize keeps "b".
    // A later /q/b/1.jpg clashes both times and becomes an issue. A sidecar gets no second try, as
    // it would be parted from its photo.
    if (used.count(lowerCased(rel))) {
      if (isPhoto) {
        folder = ArchiveLayout::sanitize(pair.file.parent_path().filename().string());
        rel = relFor();
      }
      if (used.count(lowerCased(rel))) {
        result.issues.push_back({filePath, ArchiveIssueKind::duplicateName,
                                 "Another file in this archive has the same name and folder name"});
        continue;
      }
    }
    if (name.size() >= 256) {
      result.issues.push_back({filePath, ArchiveIssueKind::nameTooLong, "A name is longer than 255 bytes"});
      continue;
    }
    if (destinationBytes(destination, rel) > maxDestinationPathBytes) {
      result.issues.push_back({filePath, ArchiveIssueKind::pathTooLong, pathTooLongMessage()});
      continue;
    }
    auto nanos = nanosOf(st.st_mtim);
    if (!nanos) {
      result.issues.push_back({filePath, ArchiveIssueKind::unreadable, mtimeOutOfRange});
      continue;
    }
    // The name is claimed only once every check has passed, so a rejected file leaves it free.
    used.insert(lowerCased(rel));
    if (isPhoto) {
      folderPrefix[filePath] = folder;
      planned.insert(filePath);
    }
    std::string sourcePath = filePath.starts_with(basePrefix) ? filePath.substr(basePrefix.size())
                                                               : pair.file.filename().string();
    result.entries.push_back(entryFor(rel, sourcePath, st, *nanos));
  }
  // The loop ran in source order, and photos moved into a folder have new names, so the entries
  // are sorted again by archive path.
  sortByPath(result.entries);
  // Each entry's source path is relative to this base, so the two together lead back to the file.
  result.job.source = base;
  result.job.destination = destination;
  result.job.volumeRoot = volumeRoot ? *volumeRoot : ArchiveJob::volumeRootFor(destination);
  result.job.kind = kind;
  result.job.event = event;
  result.job.isFileList = true;
  return result;
}

// For IMG.jpg this looks for IMG.xmp, IMG.XMP and IMG.jpg.xmp, in that order.
std::vector<std::filesystem::path> xmpSidecars(const std::filesystem::path& photo) {
  std::filesystem::path stem = photo;
  stem.replace_extension();
  std::filesystem::path candidates[] = {stem.string() + ".xmp", stem.string() + ".XMP",
                                        photo.string() + ".xmp"};
  std::vector<std::filesystem::path> out;
  std::unordered_set<std::string> lowered;
  for (const auto& c : candidates) {
    struct stat st {};
    // lstat also finds a link whose target is gone; planFiles then reports it instead of losing it
    // silently.
    if (::lstat(c.c_str(), &st) != 0) continue;
    // On a file system that ignores case, IMG.xmp and IMG.XMP are one file found twice. The
    // lower-cased set keeps the first, and does so too where both really exist.
    if (lowered.insert(lowerCased(c.string())).second) out.push_back(c);
  }
  return out;
}

}  // namespace zelto::ArchivePlanner
