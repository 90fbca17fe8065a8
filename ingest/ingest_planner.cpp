/*
 * Builds import plans, either from a scanned folder or from items planned before. A new plan
 * passes through validation, scan, pairing, parallel inspection, sorting, duplicate marking,
 * naming and companion completion, and each stage relies on what the previous ones left in the
 * items. Re-planning joins at the destination checks and keeps the facts already gathered. Worker
 * threads exist only during inspection, where they share a result vector and a counter under one
 * mutex. Selection is settled last, because a late stage may still change an item's skip reason.
 */
#include "ingest/ingest_planner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "files/partial_hash.h"
#include "ingest/event_stream.h"
#include "metadata/metadata_reader.h"
#include "photo/mount_info.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace fs = std::filesystem;

std::string_view phaseName(IngestPlanProgress::Phase phase) {
  switch (phase) {
    case IngestPlanProgress::Phase::scanning: return "scanning";
    case IngestPlanProgress::Phase::inspecting: return "inspecting";
    case IngestPlanProgress::Phase::resolving: return "resolving";
  }
  return {};
}

// Two spellings of one name that differ only in Unicode normalisation compare as equal, neither
// less than the other.
bool pathLess(const fs::path& a, const fs::path& b) {
  auto key = [](const fs::path& p) {
    const std::string& s = p.native();
    return isValidUTF8(s) ? nfc(s) : s;
  };
  return key(a) < key(b);
}

// At least one worker is needed: inspectAll waits for one result per file, and with no thread none
// would arrive.
IngestPlanner::IngestPlanner(std::shared_ptr<const FreeSpaceProvider> freeSpace,
                             std::shared_ptr<const DuplicateChecker> duplicateChecker, int concurrency)
    : freeSpace(std::move(freeSpace)), duplicateChecker(std::move(duplicateChecker)), concurrency(std::max(concurrency, 1)) {}

// weakly_canonical resolves the part that exists and keeps the rest, so a destination not created
// yet can be compared. If resolving reports an error, the path is used as given.
std::string resolvedPath(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(fs::absolute(p), ec);
  return standardizedPath((ec ? p : r).string());
}

// The added slash keeps "/photos/2024b" from counting as inside "/photos/2024". The root already
// ends in one. Equal paths are not inside each other, so callers test equality separately.
bool liesInside(const std::string& inner, const std::string& outer) {
  const std::string prefix = outer.ends_with('/') ? outer : outer + "/";
  return inner.starts_with(prefix);
}

namespace {

// The destination is just the target folder here and the relative path is empty;
// resolveDestinations replaces both.
IngestFile fileAt(const fs::path& url, std::int64_t size, TimePoint modified, IngestFile::Kind kind,
                  const fs::path& destination) {
  return IngestFile{url, size, modified, kind, {}, destination};
}

}  // namespace

void IngestPlanner::validate(const fs::path& source, const fs::path& destination) {
  // A folder that exists but cannot be read is reported as missing too.
  if (::access(source.c_str(), R_OK) != 0) throw IngestError(IngestError::Kind::sourceMissing, source.string());
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw IngestError(IngestError::Kind::sourceNotDirectory, source.string());
  }
  const std::string s = resolvedPath(source), d = resolvedPath(destination);
  if (s == d) {
    throw IngestError(IngestError::Kind::sourceDestinationOverlap, "the source and the destination are the same folder");
  }
  // Only this direction is refused: a source lying inside the destination is accepted. Both paths
  // are resolved first, so a symbolic link does not hide the overlap.
  if (liesInside(d, s)) {
    throw IngestError(IngestError::Kind::sourceDestinationOverlap,
                      "the destination is inside the source, so copies would be rescanned");
  }
  validateDestination(destination);
}

void IngestPlanner::checkSeparate(const fs::path& a, const fs::path& b, std::string_view what) {
  const std::string ra = resolvedPath(a), rb = resolvedPath(b);
  if (ra == rb || liesInside(ra, rb) || liesInside(rb, ra)) {
    throw IngestError(IngestError::Kind::sourceDestinationOverlap, std::string(what));
  }
}

// The two reads fail separately. Unreadable metadata costs the date and names but sets no problem;
// a failed hash sets one, and plan then leaves the item unselected. Without hashing no problem is
// ever set.
IngestPlanner::Inspected IngestPlanner::inspect(const fs::path& file, bool hashing) {
  Inspected out;
  try {
    PhotoMetadata m = MetadataReader::read(file);
    out.captureDate = m.captureDate;
    out.utcOffset = m.utcOffsetSeconds;
    out.lens = m.lens.value_or("");
    out.camera = m.cameraName().value_or("");
  } catch (const std::exception&) {
    // A file whose metadata cannot be read is planned with empty facts.
  }
  if (hashing) {
    try {
      out.hash = PartialHash::compute(file);
    } catch (const std::exception& e) {
      out.problem = std::string("Cannot read file: ") + e.what();
    }
  }
  return out;
}

// Each worker takes the next index under the lock, inspects that file and stores the result in the
// slot of the same index, so results match files whatever order they finish in. The calling thread
// waits for one completion per file, and reports progress and looks at the token in between.
std::vector<IngestPlanner::Inspected> IngestPlanner::inspectAll(const std::vector<ScannedFile>& files, bool hashing,
                                                                const ProgressCallback& progress,
                                                                const CancellationToken& cancel) const {
  std::vector<Inspected> results(files.size());
  std::mutex m;
  std::size_t next = 0;
  bool stop = false;
  EventStream<std::size_t> done;
  auto worker = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard lock(m);
        if (stop || next >= files.size()) return;
        index = next++;
      }
      // Run outside the lock; holding it here would make the workers take turns.
      Inspected r = inspect(files[index].url, hashing);
      {
        std::lock_guard lock(m);
        results[index] = std::move(r);
      }
      // Pushed after the result is stored, so a completion the caller receives stands for a filled
      // slot.
      done.push(index);
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < std::min<std::size_t>(static_cast<std::size_t>(concurrency), files.size()); ++i) {
    workers.emplace_back(worker);
  }
  // Stops workers from taking new files, then joins them. This must happen before the function is
  // left, since they use its local variables and destroying a joinable thread ends the program.
  auto halt = [&] {
    {
      std::lock_guard lock(m);
      stop = true;
    }
    for (auto& w : workers) w.join();
  };
  const int total = static_cast<int>(files.size());
  try {
    for (int count = 1; count <= total; ++count) {
      done.next();
      // 45 files are reported at 20, 40 and 45.
      if (progress && (count == total || count % 20 == 0)) progress({IngestPlanProgress::Phase::inspecting, count, total});
      if (cancel.stop_requested()) throw PlanCancelled();
    }
  } catch (...) {
    // Also reached when the progress callback throws.
    halt();  // the in-flight inspections finish before the error leaves
    throw;
  }
  halt();
  return results;
}

// Unknown free space leaves the plan's value empty instead of failing the planning.
std::optional<std::int64_t> IngestPlanner::freeBytes(const fs::path& destination) const {
  try {
    return freeSpace->availableBytes(destination);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

IngestPlan IngestPlanner::plan(const fs::path& source, const fs::path& destination, const IngestOptions& options,
                               const ProgressCallback& progress, CancellationToken cancel) const {
  validate(source, destination);

  std::vector<ScannedFile> files;
  std::vector<fs::path> passedOver;
  {
    auto scan = RawFileScanner::scan(source);
    while (auto file = scan->next()) {
      // Checked for each file found. Leaving the loop does not end the planning by itself; the
      // check after the scan throws.
      if (cancel.stop_requested()) {
        scan->cancel();
        break;
      }
      files.push_back(std::move(*file));
      if (progress && files.size() % 50 == 0) {
        progress({IngestPlanProgress::Phase::scanning, static_cast<int>(files.size()), std::nullopt});
      }
    }
    passedOver = scan->passedOver();
  }
  if (cancel.stop_requested()) throw PlanCancelled();
  // findCompanions expects the files sorted by path, and inspectAll keeps this order, so files[i]
  // and inspected[i] belong together.
  std::sort(files.begin(), files.end(), [](const ScannedFile& a, const ScannedFile& b) { return pathLess(a.url, b.url); });

  CompanionMap companions;
  if (options.includeCompanions) companions = findCompanions(files);
  std::vector<Inspected> inspected = inspectAll(files, options.detectDuplicates, progress, cancel);

  std::vector<IngestItem> items;
  items.reserve(files.size());
  OffsetMap offsets;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ScannedFile& f = files[i];
    const Inspected& in = inspected[i];
    IngestItem item;
    item.primary = fileAt(f.url, f.size, f.modified, IngestFile::Kind::raw, destination);
    if (auto it = companions.find(f.url); it != companions.end()) {
      for (const auto& c : it->second) item.companions.push_back(fileAt(c.url, c.size, c.modified, c.kind, destination));
    }
    item.captureDate = in.captureDate;
    item.camera = in.camera;
    item.lens = in.lens;
    item.contentHash = in.hash;
    item.problem = in.problem;
    // A file that could not be hashed stays in the plan, with its problem, but is not selected.
    item.isSelected = !in.problem;
    item.utcOffset = in.utcOffset;
    // Keyed by source path, because the sort below changes the items' positions before the naming
    // step looks offsets up.
    if (in.utcOffset) offsets[f.url] = *in.utcOffset;
    items.push_back(std::move(item));
  }
  std::stable_sort(items.begin(), items.end(), [](const IngestItem& a, const IngestItem& b) {
    const TimePoint da = a.captureDate.value_or(a.primary.modified), db = b.captureDate.value_or(b.primary.modified);
    if (da != db) return da < db;
    return pathLess(a.primary.source, b.primary.source);
  });
  // Numbered after sorting, so in a new plan an item's id equals its index.
  for (std::size_t i = 0; i < items.size(); ++i) items[i].id = static_cast<std::int64_t>(i);

  // The order matters: duplicates must be marked before naming so that they claim no names, and
  // completeCompanions needs the names to place companions.
  if (options.detectDuplicates) markDuplicates(items, destination);
  resolveDestinations(items, destination, options, offsets);
  completeCompanions(items, destination);
  const int n = static_cast<int>(items.size());
  if (progress) progress({IngestPlanProgress::Phase::resolving, n, n});

  // Collected before the items are moved into the plan. Passed-over files that travel with a photo
  // are thereby kept apart from those left behind.
  std::set<fs::path> carried;
  for (const auto& item : items) {
    for (const auto& c : item.companions) carried.insert(c.source);
  }
  IngestPlan out{source, destination, options, std::move(items), freeBytes(destination)};
  out.leftOut = RawFileScanner::leftOutFiles(passedOver, carried);
  out.unclaimedSidecars = RawFileScanner::unclaimedSidecars(passedOver, carried);
  // Done after completeCompanions, which can clear a skip reason; such an item stays selected and
  // its companions are copied.
  for (auto& item : out.items) {
    if (item.skipReason) item.isSelected = false;
  }
  return out;
}

IngestPlan IngestPlanner::planItems(std::vector<IngestItem> items, const fs::path& source, const fs::path& destination,
                                    const IngestOptions& options, const std::set<std::int64_t>& select) const {
  using K = IngestSkipReason::Kind;
  // A catalogued photo that gets its missing companions beside it keeps
  // that binding: it is not filed again under this destination.
  std::vector<IngestItem> restoring;
  // Taken out before the loop below clears alreadyThere, the flag that marks them. They bypass
  // duplicate checks and naming, so their destinations stay as they are.
  std::erase_if(items, [&](IngestItem& item) {
    if (item.skipReason || !item.primary.alreadyThere) return false;
    restoring.push_back(std::move(item));
    return true;
  });
  for (auto& item : items) {
    // These reasons depend on the old destination and are worked out again. Duplicates within the
    // source or in the catalog hold for any folder and stay.
    if (item.skipReason && (item.skipReason->kind == K::duplicateInDestination ||
                            item.skipReason->kind == K::destinationExists || item.skipReason->kind == K::nameCollisionInPlan)) {
      item.skipReason.reset();
    }
    item.willOverwrite = false;
    item.primary.alreadyThere = false;
    for (auto& c : item.companions) c.alreadyThere = false;
  }
  if (options.detectDuplicates) markDestinationDuplicates(items, destination);
  // Rebuilt from the offsets stored in the items, so no file is inspected again.
  OffsetMap offsets;
  for (const auto& item : items) {
    if (item.utcOffset) offsets[item.primary.source] = *item.utcOffset;
  }
  resolveDestinations(items, destination, options, offsets);
  completeCompanions(items, destination);
  for (auto& item : restoring) items.push_back(std::move(item));
  // Puts the restored items, appended at the end, back in their places by id.
  std::sort(items.begin(), items.end(), [](const IngestItem& a, const IngestItem& b) { return a.id < b.id; });
  IngestPlan out{source, destination, options, std::move(items), freeBytes(destination)};
  for (auto& item : out.items) item.isSelected = select.count(item.id) && !item.skipReason && !item.problem;
  return out;
}

}  // namespace zelto
