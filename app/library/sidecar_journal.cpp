#include "app/library/sidecar_journal.h"

#include "app/library/logic/silent_volume.h"
#include "files/sidecar_file.h"
#include "platform/core/error.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/fs/fs_error.h"
#include "raw/raw_file_opener.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <tuple>

namespace zelto {

namespace {

// Photos a group holds: small enough that a stop waits little, large
// enough that the catalog is read and written rarely.
constexpr std::size_t kGroup = 200;

using Owed = CatalogStore::PendingSidecar;

// A sidecar refused for what the file is stays refused however often it is
// tried; any other failure (a full disk, a share that stalled mid-write, a
// read-only remount) may pass.
bool refusedForGood(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SidecarError&) {
    return true;
  } catch (const FsError& e) {
    return e.kase == FsError::Case::notRegularFile || e.kase == FsError::Case::tooLarge;
  } catch (...) {
    return false;
  }
}

// A sidecar left alone (no regular file, too large) is said as the import
// says it: its name and why, without the reader's whole path.
std::string failureText(const std::filesystem::path& photo, const std::exception_ptr& error) {
  if (const auto why = XMPSidecar::leftAloneReason(photo))
    return XMPSidecar::sidecarURL(photo).filename().string() + " is " + *why + " and was left alone";
  return errorText(error);
}

// What `ids` owe that can be written now. The volumes as they are now: a
// volume gone, or another one mounted in its place since the last check,
// takes no write; nor does one that does not answer, whose photos are
// added to `out` with why (their notes stay for its return).
std::vector<Owed> owedNow(CatalogStore& store, const std::vector<ImageID>& ids,
                          const CatalogStore::VolumeCheck& available, SidecarJournal::Outcome& out) {
  std::vector<Owed> owed = store.pendingSidecars(ids);
  if (owed.empty()) return owed;
  std::vector<std::string> paths;
  for (const Owed& o : owed) paths.push_back(o.path);
  const std::vector<std::string> unanswered = store.verifyFilesAt(paths, available).unanswered;
  owed = store.pendingSidecars(ids);
  // A photo not found where the catalog has it (deleted, moved) gets no
  // sidecar there: its note stays for its return. One the change was made
  // to while it was missing gets its sidecar beside its path, as the
  // change's own write gives it.
  std::erase_if(owed, [](const Owed& o) { return o.offline || (o.missing && !o.notedMissing); });
  if (unanswered.empty()) return owed;
  const std::vector<SilentVolume> silent = silentVolumes(unanswered, MountTable::current());
  out.silent = withSilentVolumes(std::move(out.silent), silent);
  std::erase_if(owed, [&](const Owed& o) {
    if (std::find(unanswered.begin(), unanswered.end(), o.path) == unanswered.end()) return false;
    const SilentVolume* v = silentVolumeHolding(silent, o.path);
    out.failures[o.path] =
        silentSidecarReason(v ? *v : SilentVolume{std::filesystem::path(o.path).parent_path().string()});
    return true;
  });
  return owed;
}

// When the sidecar of `photo` last changed (its contents or its name, as a
// rename into place changes it), in seconds since 1970; none when there is
// no regular file.
std::optional<double> sidecarChangedAt(const std::filesystem::path& photo) {
  struct stat st {};
  if (::lstat(XMPSidecar::sidecarURL(photo).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto seconds = [](const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; };
  return std::max(seconds(st.st_mtim), seconds(st.st_ctim));
}

// The marks another program changed in the sidecar of `o` after the note
// was made: a sidecar changed since, whose mark differs from what it held
// before the change. Each is set in `o` as the sidecar holds it.
int outsideEdits(Owed& o) {
  if (!o.since) return 0;
  const std::optional<double> changed = sidecarChangedAt(o.path);
  if (!changed || *changed <= *o.since) return 0;
  const std::optional<XMPSidecar::Values> now = XMPSidecar::read(o.path);
  if (!now) return 0;  // one that cannot be read is refused by the write, and said
  int taken = 0;
  if (o.marks & CatalogStore::sidecarRating && now->rating && now->rating != o.wasRating) {
    o.rating = *now->rating;
    taken |= CatalogStore::sidecarRating;
  }
  if (o.marks & CatalogStore::sidecarFlag && now->flag && now->flag != o.wasFlag) {
    o.flag = *now->flag;
    taken |= CatalogStore::sidecarFlag;
  }
  if (o.marks & CatalogStore::sidecarLabel && now->label && now->label != o.wasLabel) {
    o.label = *now->label;
    taken |= CatalogStore::sidecarLabel;
  }
  return taken;
}

// The marks another program changed in the sidecar of `o` since its note,
// read into the catalog and into `o`, unless the photo was changed again
// since `o` was read: that change is newer than the sidecar's and stands
// (its own note writes it).
int takeOutsideEdits(CatalogStore& store, Owed& o) {
  Owed seen = o;
  const int changed = outsideEdits(seen);
  if (changed == 0 || !store.takeSidecarMarks(seen, changed)) return 0;
  o = std::move(seen);
  return changed;
}

// Reads into the catalog what other programs changed in the sidecars of
// `owed` since their notes; what is left of each is what its sidecar is
// still to get.
std::vector<Owed> readOutsideEdits(CatalogStore& store, std::vector<Owed>& owed) {
  std::vector<Owed> toWrite;
  for (Owed& o : owed) {
    const int taken = takeOutsideEdits(store, o);
    Owed rest = o;
    rest.marks &= ~taken;
    if (rest.marks) toWrite.push_back(std::move(rest));
  }
  return toWrite;
}

}  // namespace

SidecarJournal::SidecarJournal() : queue_(WorkerPool::shared(), "zelto.sidecars") {}

SidecarJournal::~SidecarJournal() = default;  // the queue waits for its flushes

void SidecarJournal::flush(std::shared_ptr<CatalogStore> store, std::vector<ImageID> photos,
                           CatalogStore::VolumeCheck available, std::stop_token stop, std::function<void(Outcome)> done) {
  queue_.async([this, store = std::move(store), photos = std::move(photos), available = std::move(available),
                stop = std::move(stop), done = std::move(done)] {
    Outcome out;
    try {
      flushNow(*store, photos, available, stop, out);
    } catch (const std::exception& e) {
      out.error = e.what();
    } catch (...) {
      out.error = "unknown error";
    }
    done(std::move(out));
  });
}

void SidecarJournal::flushNow(CatalogStore& store, std::vector<ImageID> ids, const CatalogStore::VolumeCheck& available,
                              std::stop_token stop, Outcome& out) {
  if (ids.empty()) {
    for (const Owed& o : store.pendingSidecars()) ids.push_back(o.id);
  }
  // In the catalog's order, which keeps a folder's photos together, and
  // whatever order the selection came in.
  const auto byRow = [](ImageID a, ImageID b) { return a.rawValue < b.rawValue; };
  std::sort(ids.begin(), ids.end(), byRow);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (std::size_t at = 0; at < ids.size() && !stop.stop_requested(); at += kGroup) {
    const std::vector<ImageID> group(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                     ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + kGroup)));
    std::vector<Owed> owed = owedNow(store, group, available, out);
    const auto errors = writeGroup(readOutsideEdits(store, owed));
    const double syncedAt = secondsSince1970(std::chrono::system_clock::now());
    for (const auto& [photo, error] : errors) out.failures[photo] = failureText(photo, error);
    // Done with: the sidecars written or read in, and those refused for good.
    std::erase_if(owed, [&](const Owed& o) {
      const auto e = errors.find(o.path);
      return e != errors.end() && !refusedForGood(e->second);
    });
    store.clearPendingSidecars(owed, syncedAt);
  }
}

std::map<std::filesystem::path, std::exception_ptr> SidecarJournal::writeGroup(const std::vector<Owed>& owed) {
  // One write per set of values: a batch rated at once is one.
  using Values = std::tuple<std::optional<std::int64_t>, std::optional<Flag>, std::optional<ColorLabel>>;
  std::map<Values, std::vector<std::filesystem::path>> byValues;
  for (const Owed& o : owed) {
    const Values v{o.marks & CatalogStore::sidecarRating ? std::optional(o.rating) : std::nullopt,
                   o.marks & CatalogStore::sidecarFlag ? std::optional(o.flag) : std::nullopt,
                   o.marks & CatalogStore::sidecarLabel ? std::optional(o.label) : std::nullopt};
    byValues[v].emplace_back(o.path);
  }
  std::map<std::filesystem::path, std::exception_ptr> errors;
  for (const auto& [values, files] : byValues) {
    const auto& [rating, flag, label] = values;
    // Side by side, as many as the opener lets a volume have without
    // waiting: on a slow share each sidecar waits for the server's answers.
    errors.merge(writer_.writeEach(files, rating, flag, label, RawFileOpener::steadyOpensPerVolume));
  }
  return errors;
}

}  // namespace zelto
