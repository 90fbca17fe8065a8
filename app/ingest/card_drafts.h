// app/ingest/card_drafts.h: the shoot events of a scanned card, as the
// user arranges them before the import, and the figures read from them.
//
// A draft is a detected event with the user's name and choice to import
// it. Drafts are numbered by position: merging and splitting renumber them
// and keep each name and choice with its event. Everything here is pure.
//
// Example:
//   auto drafts = draftsFor(EventDetector::detect(photos, options));
//   drafts = mergedWithNext(drafts, 0);
//   CardSummary s = summarize(plan);
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "ingest/event_importer.h"
#include "ingest/ingest_plan.h"
#include "photo/event_detector.h"

namespace zelto {

struct EventDraft {
  DetectedEvent event;
  std::string name;
  bool included = true;
  std::vector<std::int64_t> samples;  // photo ids of the preview thumbnails
  bool operator==(const EventDraft&) const = default;
};

struct CardSummary {
  int photos = 0, withImage = 0, videos = 0;
  std::int64_t bytes = 0;
  int inCatalog = 0, toCopy = 0;
  std::int64_t bytesToCopy = 0;
  int damaged = 0;  // catalogued before, but do not decode: not counted in `inCatalog`
  bool operator==(const CardSummary&) const = default;
};

struct PlannedJob {
  std::int64_t id = 0;
  std::string title;
  std::filesystem::path folder;
  std::int64_t bytes = 0;
  std::int64_t count = 0;
  std::optional<std::string> catalogName;  // the event's own catalog
  bool operator==(const PlannedJob&) const = default;
};

/// At most 10 photo ids spread evenly over the event, first and last included.
std::vector<std::int64_t> sampleIDs(const DetectedEvent& event);

/// One included, unnamed draft per event.
std::vector<EventDraft> draftsFor(const std::vector<DetectedEvent>& events);

/// Draft `index` joined with the next: the first non-empty name, included
/// when either was. Unchanged for the last draft or an unknown index.
std::vector<EventDraft> mergedWithNext(const std::vector<EventDraft>& drafts, std::int64_t index);

/// Draft `index` split before `photoID`; the new draft is unnamed and keeps
/// the included flag. Nullopt when nothing would change.
std::optional<std::vector<EventDraft>> splitAt(const std::vector<EventDraft>& drafts, std::int64_t index,
                                               std::int64_t photoID, const std::vector<EventPhoto>& photos);

/// One draft for the whole card: id 0, every photo, the earliest and latest
/// wall time, named after `onlyName`.
EventDraft wholeCardDraft(const std::vector<EventPhoto>& photos, std::string onlyName);

/// `damaged`: the ids of catalogued photos whose catalogued copy does not decode.
CardSummary summarize(const IngestPlan& plan, const std::set<std::int64_t>& damaged = {});

/// Items of the plan skipped as a second copy on the card.
int duplicatesOnCard(const IngestPlan& plan);

/// Those of `ids`, in order, whose item exists and is neither skipped nor unreadable.
std::vector<std::int64_t> importableIDs(const std::vector<std::int64_t>& ids,
                                        const std::map<std::int64_t, IngestItem>& items);
/// Those of `ids` whose item the catalog already holds.
std::set<std::int64_t> cataloguedIDs(const std::vector<std::int64_t>& ids, const std::map<std::int64_t, IngestItem>& items);

/// The byte-weighted fraction of all jobs; a finished job counts fully.
double overallFraction(const std::vector<PlannedJob>& jobs, const std::map<std::int64_t, IngestProgress>& progress,
                       const std::map<std::int64_t, EventJobResult>& results);

/// `given` (trimmed of spaces and tabs, blanks skipped) put at the front of
/// `recent` in turn, replacing entries equal ignoring case; at most 12.
std::vector<std::string> rememberedNames(std::vector<std::string> recent, const std::vector<std::string>& given);

/// The recent names, then the names of event folders under `root` from the
/// last folder to the first, without repeats ignoring case; at most 12.
std::vector<std::string> suggestNames(const std::filesystem::path& root, const std::vector<std::string>& recent);

/// `folders` with each repeat of an earlier folder given " 2", " 3", ...
/// (never a folder already in the list), so two events never share one.
std::vector<std::filesystem::path> distinctFolders(std::vector<std::filesystem::path> folders);

/// `text` without spaces and tabs at either end (line breaks stay).
std::string trimSpacesAndTabs(const std::string& text);

}  // namespace zelto
