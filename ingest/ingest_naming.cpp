// The naming step of the import planner: destinations from the templates,
// clashes inside the plan and with the disk.
#include <sys/stat.h>

#include <algorithm>

#include "ingest/ingest_planner.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

// In seconds, so 64800. zoneFor accepts both ends of the range, -64800 and 64800.
constexpr std::int64_t kLargestOffset = 18 * 3600;  // the widest offset a zone can have

// Drops the leading dot, so "IMG_1.CR2" gives "CR2", or "cr2" when lower is set. A name without an
// extension gives an empty string, which withExtension joins without a dot.
std::string extensionOf(const fs::path& p, bool lower) {
  std::string ext = p.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return lower ? lowerCased(ext) : ext;
}

// A capture date is shown in the photo's own recorded offset; with none recorded the offset is 0
// and the date stays as read. Without a capture date the template falls back to the modification
// date, which is read in the user's fallback zone. Offsets beyond 18 hours become UTC before
// fixedOffset sees them.
TemplateTimeZone zoneFor(const IngestItem& item, const IngestOptions& options, const IngestPlanner::OffsetMap& offsets) {
  if (!item.captureDate) return options.fallbackTimeZone;
  auto it = offsets.find(item.primary.source);
  const std::int64_t offset = it == offsets.end() ? 0 : it->second;
  if (offset < -kLargestOffset || offset > kLargestOffset) return TemplateTimeZone::utc();
  return TemplateTimeZone::fixedOffset(std::chrono::seconds(offset));
}

// lstat does not follow links, so a dangling symbolic link still occupies its name. Any failure,
// such as a folder not created yet, counts as a free name.
bool existsAt(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

std::string withExtension(const std::string& base, const std::string& ext) {
  return ext.empty() ? base : base + "." + ext;
}

}  // namespace

void IngestPlanner::resolveDestinations(std::vector<IngestItem>& items, const fs::path& destination,
                                        const IngestOptions& options, const OffsetMap& offsets) {
  // Indices are ordered instead of the items, which keep their places. With a start of 1 and the
  // second of three items skipped, the first gets 1, the third 2 and the skipped one 3.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].skipReason) order.push_back(i);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].skipReason) order.push_back(i);
  }
  std::int64_t sequence = options.sequenceStart;
  std::set<std::string> claimed;
  for (std::size_t index : order) {
    IngestItem& item = items[index];
    TemplateContext ctx;
    ctx.originalName = item.primary.source.stem().string();
    ctx.captureDate = item.captureDate;
    ctx.fallbackDate = item.primary.modified;
    ctx.camera = item.camera;
    ctx.lens = item.lens;
    ctx.sequence = static_cast<int>(sequence);
    ctx.fileExtension = extensionOf(item.primary.source, options.lowercaseExtensions);
    ctx.timeZone = zoneFor(item, options, offsets);
    const std::vector<std::string> components = options.folderTemplate.render(ctx);
    fs::path folder = destination;
    for (const auto& c : components) folder /= c;
    // Advanced once per item and outside the clash loop, so trying "-1" and "-2" uses up no
    // sequence numbers.
    ++sequence;
    const fs::path rendered = options.filenameTemplate.fileName(ctx);
    const std::string base = rendered.stem().string(), ext = extensionOf(rendered, false);

    std::vector<std::string> names;
    std::optional<IngestSkipReason> clash;
    bool overwrite = false;
    // Tries one base name for the whole group until all its names are free or the policy settles
    // the clash. If only IMG_1.JPG is taken, renaming moves IMG_1.CR2 too, and the pair becomes
    // IMG_1-1.CR2 and IMG_1-1.JPG.
    for (long long n = 0;; ++n) {
      const std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
      names = {withExtension(candidate, ext)};
      for (const auto& c : item.companions) {
        names.push_back(withExtension(candidate, extensionOf(c.source, options.lowercaseExtensions)));
      }
      const bool inPlan = std::any_of(names.begin(), names.end(),
                                      [&](const std::string& name) { return claimed.count(destinationKey(folder / name)); });
      if (inPlan) {
        // Under skip the item gives up here; rename and overwrite both go on to the next number.
        // Testing the plan before the disk means overwrite is reached only with names no earlier
        // item has claimed.
        if (options.collisionPolicy != CollisionPolicy::skip) continue;
        clash = IngestSkipReason{IngestSkipReason::Kind::nameCollisionInPlan, {}};
        break;
      }
      auto existing = std::find_if(names.begin(), names.end(), [&](const std::string& name) { return existsAt(folder / name); });
      if (existing == names.end()) break;
      if (options.collisionPolicy == CollisionPolicy::rename) continue;
      if (options.collisionPolicy == CollisionPolicy::overwrite) {
        overwrite = true;
      } else {
        clash = IngestSkipReason{IngestSkipReason::Kind::destinationExists, folder / *existing};
      }
      break;
    }

    std::string relativeFolder;
    for (const auto& c : components) relativeFolder += c + "/";
    // names[0] belongs to the primary and names[j + 1] to companion j, the order in which the loop
    // filled them. Skipped items get their paths as well.
    item.primary.destination = folder / names[0];
    item.primary.relativePath = relativeFolder + names[0];
    for (std::size_t j = 0; j < item.companions.size(); ++j) {
      item.companions[j].destination = folder / names[j + 1];
      item.companions[j].relativePath = relativeFolder + names[j + 1];
    }
    if (clash) item.skipReason = clash;
    item.willOverwrite = overwrite;
    // Claimed only once the skip reason is final, so an item that has just lost a clash does not
    // block its names for later ones.
    if (!item.skipReason) {
      for (const auto& name : names) claimed.insert(destinationKey(folder / name));
    }
  }
}

}  // namespace zelto
