/*
 * Computes the totals of an import plan and decides whether it may start. Sizes and counts build
 * up from files to items to the selected items, leaving out files marked alreadyThere. preflight
 * draws these together with the destination keys and the free space, so destinations must be
 * filled in before it is called. None of these methods caches a result, so a changed selection
 * shows in the next call.
 */
#include "ingest/ingest_plan.h"

#include <map>

#include "platform/core/unicode.h"

namespace zelto {

std::vector<IngestFile> IngestItem::allFiles() const {
  std::vector<IngestFile> out{primary};
  out.insert(out.end(), companions.begin(), companions.end());
  return out;
}

std::int64_t IngestItem::totalBytes() const {
  std::int64_t sum = primary.size;
  for (const auto& c : companions) sum += c.size;
  return sum;
}

// A 25 MB primary already there with a 4 MB companion still to copy gives 4 MB here, while
// totalBytes gives 29 MB.
std::int64_t IngestItem::bytesToCopy() const {
  std::int64_t sum = 0;
  for (const auto& f : allFiles()) sum += f.alreadyThere ? 0 : f.size;
  return sum;
}

std::optional<TimePoint> IngestItem::wallClockDate(const TemplateTimeZone& fallback) const {
  if (captureDate) return *captureDate + std::chrono::seconds(utcOffset.value_or(0));
  // Tested before the sum, because moving the smallest time point by a negative offset would
  // overflow.
  if (primary.modified == TimePoint::min()) return std::nullopt;
  return primary.modified + fallback.offsetAt(primary.modified);
}

std::string destinationKey(const std::filesystem::path& destination) {
  // Normalised as text without touching the disk, so "/out/./a.CR2" and "/out/a.CR2" share a key.
  std::string s = destination.lexically_normal().string();
  return isValidUTF8(s) ? lowerCased(nfc(s)) : s;
}

std::vector<IngestItem> IngestPlan::selectedItems() const {
  std::vector<IngestItem> out;
  for (const auto& item : items) {
    if (item.isSelected) out.push_back(item);
  }
  return out;
}

std::int64_t IngestPlan::selectedBytes() const {
  std::int64_t sum = 0;
  for (const auto& item : items) {
    if (item.isSelected) sum += item.bytesToCopy();
  }
  return sum;
}

int IngestPlan::selectedFileCount() const {
  int n = 0;
  for (const auto& item : items) {
    if (!item.isSelected) continue;
    for (const auto& f : item.allFiles()) n += f.alreadyThere ? 0 : 1;
  }
  return n;
}

// Counts whether or not the items are selected; existing destinations and name clashes in the plan
// are not duplicates.
int IngestPlan::duplicateCount() const {
  int n = 0;
  for (const auto& item : items) {
    if (item.skipReason && item.skipReason->isDuplicate()) ++n;
  }
  return n;
}

// With the default options the 2% overtakes the 64 MiB minimum at 3,355,443,200 bytes; below that
// the minimum applies.
std::int64_t IngestPlan::requiredSpace() const {
  const std::int64_t bytes = selectedBytes();
  const auto fraction = static_cast<std::int64_t>(options.spaceMarginFraction * static_cast<double>(bytes));
  return bytes + std::max(fraction, options.spaceMarginMinimum);
}

// Items whose id is not listed keep their state. The skip reason is not consulted, so a skipped
// item can be selected by hand.
void IngestPlan::setSelected(bool value, const std::set<std::int64_t>& ids) {
  for (auto& item : items) {
    if (ids.count(item.id)) item.isSelected = value;
  }
}

void IngestPlan::preflight(const FreeSpaceProvider& freeSpace) const {
  auto selected = selectedItems();
  if (selected.empty()) throw IngestError::nothingToCopy();
  // Two selected files bound for one destination would race for it.
  std::map<std::string, std::string> claimed;
  for (const auto& item : selected) {
    for (const auto& file : item.allFiles()) {
      // emplace keeps the first entry, so on a clash it->second is the source that claimed the
      // destination earlier. Files marked alreadyThere claim theirs too.
      auto [it, inserted] = claimed.emplace(destinationKey(file.destination), file.source.string());
      if (!inserted) {
        throw IngestError(IngestError::Kind::sourceDestinationOverlap,
                          "\"" + it->second + "\" and \"" + file.source.string() + "\" would both be copied to \"" +
                              file.destination.string() + "\"");
      }
    }
  }
  validateDestination(destination);
  std::int64_t available = 0;
  try {
    available = freeSpace.availableBytes(destination);
  } catch (const std::exception&) {
    return;  // space unknown: not checked
  }
  // Exactly the required space is enough.
  if (available < requiredSpace()) throw IngestError::insufficientSpace(requiredSpace(), available);
}

}  // namespace zelto
