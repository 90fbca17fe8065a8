// app/ingest/import_texts.h: every sentence the import window shows,
// composed from the model's figures.
//
// Pieces of one line are joined with " · "; counts are plain digits; a
// counted word takes "s" unless the count is 1; sizes are the engine's
// byte-count text; paths show the home folder as "~". Dates of events are
// the one exception: their locale formatting lives with the Qt model.
//
// Example:
//   headerSubtitle(summary, "Canon EOS 5D", source, home)  // "Canon EOS 5D · 3 photos (81 MB)"
//   resultHeadline(result)                                 // "Imported 16 photos (2 were already there)"
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/ingest/card_drafts.h"
#include "ingest/event_importer.h"
#include "ingest/ingest_planner.h"
#include "ingest/progress_tracker.h"

namespace zelto {

inline constexpr std::string_view kPieceSeparator = " · ";

/// n + " " + word, with "s" unless n is 1.
std::string counted(std::int64_t n, std::string_view word);

/// `path` with every occurrence of `home` replaced by "~" (nothing for an empty home).
std::string tildePath(const std::filesystem::path& path, const std::string& home);

/// The cameras of a card for its header: "A", "A and B", "A, B and C";
/// none (empty) for more than three, or for none.
std::string camerasText(const std::vector<std::string>& cameras);

/// `camera` is the header's camera piece (`camerasText`), left out when empty.
std::string headerSubtitle(const CardSummary& s, const std::string& camera,
                           const std::optional<std::filesystem::path>& source, const std::string& home);

std::string scanStatusText(const std::optional<IngestPlanProgress>& progress);

/// The summary row's pieces; an empty text for a piece not shown.
std::string newCountText(int toCopy);
std::string inCatalogText(int inCatalog);
/// "1 photo does not decode and stays on the card:" of photos a card
/// import copied before whose copies do not decode; "" for none.
std::string damagedOnCardText(int damaged);
std::string duplicatesOnCardText(int duplicates);
/// The label of the smallest event's stepper: "An event with fewer than 3
/// photos is merged into the neighbouring event".
std::string minimumEventText(std::int64_t photos);
/// What an import leaves out, by kind, the most numerous first: "6 JPEG
/// files and 3 GPR files are not imported"; "" for none.
std::string leftOutText(const std::vector<std::filesystem::path>& files);
/// One line per file left out, in path order, its name and why: "GOPR0024.GPR: a RAW
/// format this version does not import", "IMG_0007.JPG: not a RAW photo".
std::vector<std::string> leftOutLines(const std::vector<std::filesystem::path>& files);

/// What an erase import leaves on the card and why: the photos imported
/// before (the eraser removes only what this import copied and checked)
/// and the sidecars that belong to no photo of the import; "" for none.
std::string keptOnCardText(std::int64_t importedBefore, const std::vector<std::filesystem::path>& sidecars);
/// The warning the library's notice of a card import adds: the photos
/// copied that do not decode, then a backup copy that failed (and the card
/// not erased for it), or why the card was not erased; "" for none.
std::string importWarningText(const EventImportResult& result);

/// The count line of an event row: n photos, k of which will be copied.
std::string eventCountsText(std::int64_t n, std::int64_t k, std::int64_t bytes);

/// n photos to import in m events that have something to copy.
std::string importButtonTitle(std::int64_t n, std::int64_t m, bool splitIntoEvents);

std::string jobProgressText(const IngestProgress& p);
std::string jobCountText(std::int64_t count, std::int64_t bytes);

std::string resultHeadline(const EventImportResult& r);
std::string jobSummary(const EventJobResult& r);

/// The importing screen's note; erasing changes its second sentence.
std::string importingNote(bool eraseAfterVerified);

std::string noPhotosText(const std::string& sourceName);

}  // namespace zelto
