/*
 * Takes the sources in order and sorts them into copied, skipped or failed. `exportFiles` settles
 * the target's name first, `copyFile` then creates that file, and `copySidecar` follows a
 * successful copy and derives its name from the final target. Device and inode tell whether two
 * paths reach one file, while a test that does not follow links tells whether a name is taken.
 */
#include "export/originals_exporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "export/export_error.h"

namespace zelto::OriginalsExporter {
namespace {

namespace fs = std::filesystem;

struct Identity {
  dev_t dev;
  ino_t ino;
  bool operator==(const Identity&) const = default;
};

// Follows symbolic links, so a link and its file compare equal. Two failed lookups compare equal
// as well, since both are empty.
std::optional<Identity> identity(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// A dangling link counts as present here; `stat` would call the name free, but O_EXCL would still
// refuse it.
bool isPresent(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

fs::path withXmpExtension(const fs::path& p) {
  fs::path out = p;
  return out.replace_extension("xmp");
}

// Copies `from` into a new file `to`. Returns 0 or the errno of the failure;
// a partial `to` is removed.
int copyFile(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  ::fstat(in, &st);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    // Saved first, because `close` may change errno.
    const int e = errno;
    ::close(in);
    return e;
  }
  int error = 0;
  bool fallback = false;
  while (true) {
    // Null offsets use and advance both file positions, so the fallback below goes on where this
    // loop stopped.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) fallback = true;
    else error = errno;
    break;
  }
  if (fallback) {
    char buffer[1 << 16];
    while (!error) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno != EINTR) error = errno;
        continue;
      }
      // A write may take less than asked: if 40000 of 65536 bytes go out, the next round sends the
      // other 25536.
      for (ssize_t done = 0; done < n && !error;) {
        const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno != EINTR) error = errno;
        if (w > 0) done += w;
      }
    }
  }
  // The times are set after the last write, which would otherwise move the modification time on.
  if (!error) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
  }
  if (::close(out) != 0 && !error && errno != EINTR) error = errno;
  ::close(in);
  if (error) ::unlink(to.c_str());
  return error;
}

void copySidecar(const fs::path& source, const fs::path& target, CollisionPolicy collision) {
  const fs::path sidecar = withXmpExtension(source);
  if (!isPresent(sidecar)) return;
  const fs::path sidecarTarget = withXmpExtension(target);
  // Keeps the overwrite policy from unlinking the sidecar itself when both names reach one file.
  if (identity(sidecar) == identity(sidecarTarget)) return;
  if (collision == CollisionPolicy::overwrite && isPresent(sidecarTarget)) ::unlink(sidecarTarget.c_str());
  if (!isPresent(sidecarTarget)) copyFile(sidecar, sidecarTarget);  // a sidecar that fails leaves no trace
}

}  // namespace

Result exportFiles(const std::vector<fs::path>& sources, const fs::path& destination, CollisionPolicy collision,
                   bool includeSidecars, const std::function<bool(const fs::path&)>& shouldStop) {
  Result result;
  std::error_code ec;
  fs::create_directories(destination, ec);
  const auto destinationID = identity(destination);
  if (ec || !destinationID) {
    // When the folder was made without error but cannot be looked up, errno still holds the reason
    // from `stat`.
    const int error = ec ? ec.value() : errno;
    fs::path name = destination.lexically_normal();
    // "out/" has an empty file name; its parent path is "out".
    if (name.filename().empty()) name = name.parent_path();
    result.failures.push_back(name.filename().string() + ": " + systemErrorText(error));
    return result;
  }
  for (const fs::path& source : sources) {
    if (shouldStop(source)) break;
    // A bare file name has an empty parent, which `stat` cannot look up.
    const fs::path folder = source.parent_path().empty() ? fs::path(".") : source.parent_path();
    const auto sourceID = identity(source);
    if (identity(folder) == destinationID) {
      result.skipped.push_back(source);
      continue;
    }
    if (!sourceID) {
      result.failures.push_back(source.filename().string() + ": file not found");
      continue;
    }
    fs::path target = destination / source.filename();
    // `sourceID` is set by now, so a missing target, which has no identity, cannot match it.
    if (identity(target) == sourceID) {  // the same file under another name
      result.skipped.push_back(source);
      continue;
    }
    if (isPresent(target)) {
      if (collision == CollisionPolicy::skip) {
        result.skipped.push_back(source);
        continue;
      }
      if (collision == CollisionPolicy::overwrite) {
        ::unlink(target.c_str());  // a failure shows in the copy below
      } else {
        target = destination / uniqueName(target.filename().string(), [&](const std::string& n) {
                   return isPresent(destination / n);
                 });
      }
    }
    if (const int error = copyFile(source, target)) {
      result.failures.push_back(source.filename().string() + ": " + systemErrorText(error));
      continue;
    }
    result.copied.push_back(target);
    if (includeSidecars) copySidecar(source, target, collision);
  }
  return result;
}

}  // namespace zelto::OriginalsExporter
