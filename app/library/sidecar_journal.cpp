#include "app/library/sidecar_journal.h"

#include "app/library/logic/silent_volume.h"
#include "files/sidecar_file.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace zelto {

namespace {

// Photos a group holds: small enough that a stop waits little, large
// enough that the catalog is read and written rarely.
constexpr std::size_t kGroup = 200;

using Owed = CatalogStore::PendingSidecar;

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
  std::erase_if(owed, [](const Owed& o) { return o.offline; });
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

}  // namespace

SidecarJournal::Outcome SidecarJournal::flush(CatalogStore& store, const std::vector<ImageID>& photos,
                                              const CatalogStore::VolumeCheck& available, std::stop_token stop) {
  const std::lock_guard serial(serial_);
  std::vector<ImageID> ids = photos;
  if (ids.empty()) {
    for (const Owed& o : store.pendingSidecars()) ids.push_back(o.id);
  }
  Outcome out;
  for (std::size_t at = 0; at < ids.size() && !stop.stop_requested(); at += kGroup) {
    const std::vector<ImageID> group(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                     ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + kGroup)));
    std::vector<Owed> owed = owedNow(store, group, available, out);
    out.failures.merge(writeGroup(owed));
    store.clearPendingSidecars(owed);
  }
  return out;
}

std::map<std::filesystem::path, std::string> SidecarJournal::writeGroup(const std::vector<Owed>& owed) {
  // One write per set of values: a batch rated at once is one.
  using Values = std::tuple<std::optional<std::int64_t>, std::optional<Flag>, std::optional<ColorLabel>>;
  std::map<Values, std::vector<std::filesystem::path>> byValues;
  for (const Owed& o : owed) {
    const Values v{o.marks & CatalogStore::sidecarRating ? std::optional(o.rating) : std::nullopt,
                   o.marks & CatalogStore::sidecarFlag ? std::optional(o.flag) : std::nullopt,
                   o.marks & CatalogStore::sidecarLabel ? std::optional(o.label) : std::nullopt};
    byValues[v].emplace_back(o.path);
  }
  std::map<std::filesystem::path, std::string> failures;
  for (const auto& [values, files] : byValues) {
    const auto& [rating, flag, label] = values;
    failures.merge(writer_.write(files, rating, flag, label));
  }
  // A sidecar left alone (no regular file, too large) is said as the
  // import says it: its name and why, without the reader's whole path.
  for (auto& [photo, text] : failures) {
    if (const auto why = XMPSidecar::leftAloneReason(photo))
      text = XMPSidecar::sidecarURL(photo).filename().string() + " is " + *why + " and was left alone";
  }
  return failures;
}

}  // namespace zelto
