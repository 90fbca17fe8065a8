/*
 * Turns a bitmap into encoded bytes, puts them in a temporary file and then renames or links that
 * file to its final name. write drives the sequence: it prepares the folder, polls for
 * cancellation, calls encode and then place, and removes the temporary name once place has
 * returned or thrown. place relies on claim for the two policies that must not replace a file. The
 * temporary file sits in the target folder because rename and link do not work across file
 * systems. Errors in writing it surface as encodeFailed, errors in naming it as writeFailed.
 */
#include "export/export_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "export/bitmap_ops.h"
#include "export/export_metadata.h"
#include "export/export_metrics.h"
#include "export/image_encoder.h"
#include "export/naming/path_sanitizer.h"
#include "perf/perf.h"
#include "platform/core/uuid.h"

namespace zelto {
namespace {

int sysRenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int sysCreateExclusive(const char* path) {
  const int fd = ::open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  ::close(fd);
  return 0;
}

enum class Claim { claimed, taken };

[[noreturn]] void fail(int error) { throw ExportError::writeFailed(systemErrorText(error)); }

// Claims `target` for `temporary` without ever replacing a file.
Claim claim(const std::string& temporary, const std::string& target, const PlacementCalls& calls) {
  if (calls.renameNoReplace(temporary.c_str(), target.c_str()) == 0) return Claim::claimed;
  int error = errno;
  if (error == EEXIST) return Claim::taken;
  if (error != EINVAL && error != ENOSYS) fail(error);

  // After a link both names lead to the same file. The temporary one stays until the caller
  // removes it, as write does.
  if (calls.link(temporary.c_str(), target.c_str()) == 0) return Claim::claimed;
  error = errno;
  if (error == EEXIST) return Claim::taken;
  if (error != EPERM && error != EOPNOTSUPP && error != ENOTSUP) fail(error);

  // The placeholder reserves the name, so that the plain rename below replaces this call's own
  // empty file.
  if (calls.createExclusive(target.c_str()) != 0) {
    error = errno;
    if (error == EEXIST) return Claim::taken;
    fail(error);
  }
  if (calls.rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
    calls.unlink(target.c_str());
    fail(error);
  }
  return Claim::claimed;
}

void writeAll(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) throw ExportError::encodeFailed(systemErrorText(errno));
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    // write may accept fewer bytes than asked: after 4096 of 10000 the next round starts at offset
    // 4096 with 5904 left.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // EINVAL means the file does not support syncing and is not counted as a failure. The first
  // error is kept, so one from close cannot hide it.
  if (!error && ::fdatasync(fd) != 0 && errno != EINVAL) error = errno;
  if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
  if (error) {
    ExportWriter::removeQuietly(file);
    throw ExportError::encodeFailed(systemErrorText(error));
  }
}

}  // namespace

const PlacementCalls& PlacementCalls::system() {
  static const PlacementCalls calls{sysRenameNoReplace, ::link, ::rename, sysCreateExclusive, ::unlink};
  return calls;
}

namespace ExportWriter {

std::string temporaryName(const std::string& fileName) {
  const std::string uuid = newUUIDString();
  // The 1 is the leading dot and the 5 is ".tmp-". With a 36-character UUID and a limit of 255
  // bytes, 213 are left for the name.
  const long long room = PathSanitizer::maxComponentBytes - 1 - 5 - static_cast<long long>(uuid.size());
  return "." + PathSanitizer::truncateUTF8(fileName, room) + ".tmp-" + uuid;
}

void removeQuietly(const std::filesystem::path& file) noexcept { ::unlink(file.c_str()); }

void encode(const ExportBitmap& bitmap, const ExportSettings& settings,
            const MetadataSource& metadataSource, const std::filesystem::path& file) {
  const ExportBitmap converted = BitmapOps::convert(bitmap, settings.colorSpace);
  auto bytes = encodeImage(converted, settings.format);
  bytes = withExportMetadata(std::move(bytes), metadataSource, settings.metadata, settings.colorSpace,
                             converted.width(), converted.height());
  writeAll(file, bytes);
}

WriteOutcome place(const std::filesystem::path& temporary, const std::filesystem::path& target,
                   CollisionPolicy collision, const PlacementCalls& calls) {
  if (collision == CollisionPolicy::overwrite) {
    if (calls.rename(temporary.c_str(), target.c_str()) != 0) fail(errno);
    return {WriteOutcome::Kind::written, target};
  }
  if (collision == CollisionPolicy::skip) {
    if (claim(temporary, target, calls) == Claim::taken) return {WriteOutcome::Kind::skipped, target};
    return {WriteOutcome::Kind::written, target};
  }
  const std::string name = target.filename().string();
  // A refused claim leaves the temporary file as it was for the next candidate. The loop ends with
  // a free name or with claim throwing.
  for (long long n = 0;; ++n) {
    const auto candidate = target.parent_path() / (n == 0 ? name : numberedName(name, n));
    if (claim(temporary, candidate, calls) == Claim::claimed) return {WriteOutcome::Kind::written, candidate};
  }
}

WriteOutcome write(const ExportBitmap& bitmap, const ExportSettings& settings,
                   const MetadataSource& metadataSource,
                   const std::filesystem::path& directory, const std::string& fileName,
                   CollisionPolicy collision, const std::function<bool()>& isCancelled,
                   const PlacementCalls& calls) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec || !std::filesystem::is_directory(directory)) {
    const int error = ec ? ec.value() : ENOTDIR;
    throw ExportError::invalidDestination(directory.string() + ": " + systemErrorText(error));
  }
  const auto target = directory / fileName;
  struct stat st {};
  // Saves the encoding when the name is already taken. lstat also counts a dangling symbolic link,
  // and a file that appears later is still caught by claim.
  if (collision == CollisionPolicy::skip && ::lstat(target.c_str(), &st) == 0) {
    return {WriteOutcome::Kind::skipped, target};
  }
  if (isCancelled()) throw ExportError::cancelled();

  const auto temporary = directory / temporaryName(fileName);
  try {
    Perf::measure("export.encode", settings.format.fileExtension(),
                  [&] { encode(bitmap, settings, metadataSource, temporary); });
  } catch (...) {
    removeQuietly(temporary);
    throw;
  }
  // Last point at which cancelling has an effect; place is not interrupted.
  if (isCancelled()) {
    removeQuietly(temporary);
    throw ExportError::cancelled();
  }
  const std::string kind = ExportMetrics::destinationKind(directory);
  try {
    const auto outcome = Perf::measure("export.write", kind, [&] { return place(temporary, target, collision, calls); });
    // Needed after a skip or a link. After a rename the temporary name is already gone, and the
    // failed unlink is ignored.
    removeQuietly(temporary);
    return outcome;
  } catch (...) {
    removeQuietly(temporary);
    throw;
  }
}

}  // namespace ExportWriter
}  // namespace zelto
