/*
 * Turns detected events into editable drafts and derives the card's figures, job progress, folder
 * names and name suggestions from plain data. Merging and splitting take the drafts apart into
 * events, names and flags, let `EventDetector` change the events, make the same change to the
 * other two lists, and rebuild the drafts by position. The lists must therefore stay aligned. Only
 * `suggestNames` reads the disk, through the event folders under its root.
 */
#include "app/ingest/card_drafts.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "photo/event_info.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace {

constexpr std::size_t kMaxNames = 12;

// Case is folded but accents are not: "JAPAN" equals "japan", while "Café" and "cafe" stay
// different names.
bool sameIgnoringCase(const std::string& a, const std::string& b) { return lowerCased(a) == lowerCased(b); }

bool containsIgnoringCase(const std::vector<std::string>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return sameIgnoringCase(s, name); });
}

/// Drafts rebuilt from `events`, taking names and flags by position.
std::vector<EventDraft> rebuilt(const std::vector<DetectedEvent>& events, const std::vector<std::string>& names,
                                const std::vector<bool>& included) {
  std::vector<EventDraft> out;
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Positions past the end of a list get an empty name and are included, which is how
    // `draftsFor` can pass two empty lists. Samples are computed anew, so they match the changed
    // event.
    out.push_back({events[i], i < names.size() ? names[i] : "", i < included.size() ? included[i] : true,
                   sampleIDs(events[i])});
  }
  return out;
}

std::vector<DetectedEvent> eventsOf(const std::vector<EventDraft>& drafts) {
  std::vector<DetectedEvent> events;
  for (const EventDraft& d : drafts) events.push_back(d.event);
  return events;
}

}  // namespace

std::vector<std::int64_t> sampleIDs(const DetectedEvent& event) {
  const std::int64_t n = event.photoCount();
  std::vector<std::int64_t> out;
  if (n == 0) return out;
  const std::int64_t m = std::min<std::int64_t>(n, 10);
  for (std::int64_t i = 0; i < m; ++i) {
    // Integer steps from the first to the last position. With 11 photos, m is 10 and the position
    // is i * 10 / 9: i = 8 gives 8 and i = 9 gives 10, so position 9 is left out. The inner max
    // calls prevent a division by zero for a single photo.
    const std::int64_t at = i * std::max<std::int64_t>(n - 1, 1) / std::max<std::int64_t>(m - 1, 1);
    const std::int64_t id = event.photoIDs[static_cast<std::size_t>(std::min(at, n - 1))];
    // Positions never repeat, as the step is at least one; this matters only if the event lists an
    // id twice.
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

std::vector<EventDraft> draftsFor(const std::vector<DetectedEvent>& events) { return rebuilt(events, {}, {}); }

std::vector<EventDraft> mergedWithNext(const std::vector<EventDraft>& drafts, std::int64_t index) {
  if (index < 0 || index + 1 >= static_cast<std::int64_t>(drafts.size())) return drafts;
  const auto i = static_cast<std::size_t>(index);
  std::vector<std::string> names;
  std::vector<bool> included;
  for (const EventDraft& d : drafts) {
    names.push_back(d.name);
    included.push_back(d.included);
  }
  // Done before the erase below, while the next name is still there. If both are named, the second
  // name is dropped.
  if (names[i].empty()) names[i] = names[i + 1];
  included[i] = included[i] || included[i + 1];
  // Removing entry i + 1 moves later names up one place, as merging does with the later events.
  names.erase(names.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  included.erase(included.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  return rebuilt(EventDetector::mergeWithNext(eventsOf(drafts), index), names, included);
}

std::optional<std::vector<EventDraft>> splitAt(const std::vector<EventDraft>& drafts, std::int64_t index,
                                               std::int64_t photoID, const std::vector<EventPhoto>& photos) {
  if (index < 0 || index >= static_cast<std::int64_t>(drafts.size())) return std::nullopt;
  auto events = EventDetector::split(eventsOf(drafts), index, photoID, photos);
  // A split that took place adds exactly one event. Any other count means the photo was not a
  // usable split point, for example the first photo of the event.
  if (events.size() != drafts.size() + 1) return std::nullopt;
  const auto i = static_cast<std::size_t>(index);
  std::vector<std::string> names;
  std::vector<bool> included;
  for (const EventDraft& d : drafts) {
    names.push_back(d.name);
    included.push_back(d.included);
  }
  // The new event sits right after the one it was cut from, so its empty name and copied flag go
  // to i + 1.
  names.insert(names.begin() + static_cast<std::ptrdiff_t>(i) + 1, "");
  included.insert(included.begin() + static_cast<std::ptrdiff_t>(i) + 1, drafts[i].included);
  return rebuilt(events, names, included);
}

// Samples are left empty and the draft is included by default. An empty card gives a draft with no
// photos and zero bytes.
EventDraft wholeCardDraft(const std::vector<EventPhoto>& photos, std::string onlyName) {
  EventDraft d;
  d.name = std::move(onlyName);
  std::vector<const EventPhoto*> all;
  for (const EventPhoto& p : photos) {
    d.event.photoIDs.push_back(p.id);
    d.event.bytes += p.bytes;
    all.push_back(&p);
  }
  std::tie(d.event.start, d.event.end) = EventDetector::span(all);
  // No start time means the span found no dated photo.
  d.event.isUnknownDate = !d.event.start;
  return d;
}

// Counts photos, companions and bytes over the whole plan, then places each item in at most one of
// `damaged`, `inCatalog` and `toCopy`.
CardSummary summarize(const IngestPlan& plan, const std::set<std::int64_t>& damaged) {
  CardSummary s;
  for (const IngestItem& item : plan.items) {
    ++s.photos;
    s.bytes += item.totalBytes();
    // A flag, so a photo with several image companions counts once in `withImage`, whereas each
    // video companion is counted.
    bool image = false;
    for (const IngestFile& c : item.companions) {
      if (c.kind == IngestFile::Kind::image) image = true;
      if (c.kind == IngestFile::Kind::video) ++s.videos;
    }
    if (image) ++s.withImage;
    // Tested before the general duplicate check, so that catalogued photos reach their own
    // counters.
    if (item.skipReason && item.skipReason->kind == IngestSkipReason::Kind::duplicateInCatalog) {
      ++(damaged.contains(item.id) ? s.damaged : s.inCatalog);
    } else if (item.skipReason && item.skipReason->isDuplicate()) {
      // a second copy on the card or one already in the destination: neither
    } else if (!item.problem) {
      // Also reached by items whose skip reason is no duplicate, such as an existing destination.
      // `importableIDs` is stricter and leaves out any item with a skip reason.
      ++s.toCopy;
      s.bytesToCopy += item.totalBytes();
    }
  }
  return s;
}

int duplicatesOnCard(const IngestPlan& plan) {
  return static_cast<int>(std::count_if(plan.items.begin(), plan.items.end(), [](const IngestItem& i) {
    return i.skipReason && i.skipReason->kind == IngestSkipReason::Kind::duplicateInSource;
  }));
}

std::vector<std::int64_t> importableIDs(const std::vector<std::int64_t>& ids,
                                        const std::map<std::int64_t, IngestItem>& items) {
  std::vector<std::int64_t> out;
  for (std::int64_t id : ids) {
    auto it = items.find(id);
    if (it != items.end() && !it->second.skipReason && !it->second.problem) out.push_back(id);
  }
  return out;
}

// Includes photos whose catalogued copy is damaged; only `summarize` tells them apart.
std::set<std::int64_t> cataloguedIDs(const std::vector<std::int64_t>& ids, const std::map<std::int64_t, IngestItem>& items) {
  std::set<std::int64_t> out;
  for (std::int64_t id : ids) {
    auto it = items.find(id);
    if (it != items.end() && it->second.skipReason && it->second.skipReason->kind == IngestSkipReason::Kind::duplicateInCatalog) {
      out.insert(id);
    }
  }
  return out;
}

double overallFraction(const std::vector<PlannedJob>& jobs, const std::map<std::int64_t, IngestProgress>& progress,
                       const std::map<std::int64_t, EventJobResult>& results) {
  if (jobs.empty()) return 0;
  double done = 0, total = 0;
  for (const PlannedJob& j : jobs) {
    // At least 1, so an empty job still counts and the total cannot be zero.
    const double w = static_cast<double>(std::max<std::int64_t>(j.bytes, 1));
    total += w;
    // A result takes precedence over progress, whose last reported fraction may be below 1.
    if (results.count(j.id)) {
      done += w;
    } else if (auto p = progress.find(j.id); p != progress.end()) {
      done += p->second.fractionCompleted * w;
    }
  }
  return done / total;
}

std::vector<std::filesystem::path> distinctFolders(std::vector<std::filesystem::path> folders) {
  // Holds the whole list from the start, so a new name cannot clash with a folder that comes
  // later: for a, a, "a 2" the second becomes "a 3".
  std::set<std::filesystem::path> taken(folders.begin(), folders.end());
  std::set<std::filesystem::path> seen;
  for (auto& f : folders) {
    if (seen.insert(f).second) continue;
    std::filesystem::path candidate;
    for (int n = 2;; ++n) {
      candidate = f.parent_path() / (f.filename().string() + " " + std::to_string(n));
      if (!taken.count(candidate)) break;
    }
    // Keeps the next repeat of the same folder from choosing this name again.
    taken.insert(candidate);
    seen.insert(candidate);
    f = candidate;
  }
  return folders;
}

std::string trimSpacesAndTabs(const std::string& text) {
  // Tab and the space separators; line breaks are kept.
  return trimmedWhere(text, [](std::int32_t c) {
    return c == '\t' || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
  });
}

std::vector<std::string> rememberedNames(std::vector<std::string> recent, const std::vector<std::string>& given) {
  for (const std::string& raw : given) {
    std::string name = trimSpacesAndTabs(raw);
    if (name.empty()) continue;
    // The old entry goes before the new one is put in front, so the latest spelling wins and a
    // name appears once.
    std::erase_if(recent, [&](const std::string& s) { return sameIgnoringCase(s, name); });
    recent.insert(recent.begin(), name);
  }
  // Cut after all insertions, so the names that fall off are the oldest.
  if (recent.size() > kMaxNames) recent.resize(kMaxNames);
  return recent;
}

std::vector<std::string> suggestNames(const std::filesystem::path& root, const std::vector<std::string>& recent) {
  std::vector<std::string> out = recent;
  auto events = EventInfo::listEvents(root);
  // Walks the listing backwards, so with folder names that begin with a date the latest events
  // come first.
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    const std::string& name = it->second.name;
    // Compared with everything gathered so far, so a name used by several event folders is added
    // once.
    if (!name.empty() && !containsIgnoringCase(out, name)) out.push_back(name);
  }
  if (out.size() > kMaxNames) out.resize(kMaxNames);
  return out;
}

}  // namespace zelto
