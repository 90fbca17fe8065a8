/*
 * Turns figures from a scan, a plan or a finished import into English text, with no state kept
 * between calls. Most functions follow one pattern: a piece that does not apply becomes an empty
 * string, and the joining code or the caller leaves it out. Singular and plural are chosen from
 * the number at hand, through counted where a plain "s" is enough and by hand where the verb
 * changes too. Where several outcomes could be told at once, as in resultHeadline and
 * copyWarningText, the order of the tests decides which one the user reads.
 */
#include "app/ingest/import_texts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "platform/core/byte_count.h"

namespace zelto {

namespace {

// Empty pieces are skipped before the separator is considered, so callers can pass "" for an
// absent piece without a leading, trailing or doubled separator: {"", "a", "", "b"} gives a and b
// with one separator between them.
std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& p : pieces) {
    if (p.empty()) continue;
    if (!out.empty()) out += kPieceSeparator;
    out += p;
  }
  return out;
}

// A file's kind as a user names it: its extension in capitals, "JPEG" for
// both spellings of a JPEG's, "other" without one.
std::string kindOf(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  // Covers both a name without an extension, where extension() is empty, and a name ending in a
  // dot, where it is just ".".
  if (ext.size() <= 1) return "other";
  ext = ext.substr(1);
  // The parameter is unsigned char because toupper is undefined for negative values other than
  // EOF, which a plain char from a non-ASCII name can be.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (ext == "JPG" || ext == "JPE") return "JPEG";
  if (ext == "TIF") return "TIFF";
  return ext;
}

// RAW formats of cameras whose files the decoder cannot read, so the scan
// passes them over with the JPEGs.
bool isUnreadRawKind(const std::string& kind) {
  // The entries are in capitals, so the argument must be a result of kindOf; "gpr" would not be
  // found.
  static const std::set<std::string> kinds = {"GPR", "FFF", "MEF", "MOS", "RWZ"};
  return kinds.count(kind) != 0;
}

}  // namespace

// The plural is made by adding "s", so the word must be one that takes it. Zero counts as plural:
// "0 photos".
std::string counted(std::int64_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

std::string tildePath(const std::filesystem::path& path, const std::string& home) {
  std::string text = path.string();
  // This return also keeps the loop finite: an empty home would be found at every position and
  // `at` would not move on.
  if (home.empty()) return text;
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t hit = text.find(home, at);
    if (hit == std::string::npos) return out + text.substr(at);
    out += text.substr(at, hit - at) + "~";
    // The search goes on after the text just replaced. For "/home/ann/Pictures" with home
    // "/home/ann", the hit is at 0, `at` becomes 9 and the rest, "/Pictures", is added after "~".
    at = hit + home.size();
  }
}

std::string camerasText(const std::vector<std::string>& cameras) {
  constexpr std::size_t mostNamed = 3;  // more would not stand in the header's two lines
  // Too many cameras give no text rather than a shortened list, so a name is not silently dropped
  // from the header.
  if (cameras.empty() || cameras.size() > mostNamed) return "";
  std::string text = cameras.front();
  // Only the last name is preceded by " and ": for three cameras, i = 1 adds ", B" and i = 2 adds
  // " and C".
  for (std::size_t i = 1; i < cameras.size(); ++i) text += (i + 1 == cameras.size() ? " and " : ", ") + cameras[i];
  return text;
}

std::string headerSubtitle(const CardSummary& s, const std::string& camera,
                           const std::optional<std::filesystem::path>& source, const std::string& home) {
  // Without photos the line shows the source, or a prompt when none is chosen; the camera and any
  // videos are left out. Once there are photos, the source is no longer shown.
  if (s.photos < 1) return source ? tildePath(*source, home) : "Choose a card or folder to import from";
  return joined({camera, counted(s.photos, "photo") + " (" + formatByteCount(s.bytes) + ")",
                 s.withImage > 0 ? counted(s.withImage, "RAW+JPEG pair") : "",
                 s.videos > 0 ? counted(s.videos, "video") : ""});
}

std::string scanStatusText(const std::optional<IngestPlanProgress>& p) {
  if (!p) return "Looking for photos…";
  switch (p->phase) {
    case IngestPlanProgress::Phase::scanning:
      return "Looking for photos… " + std::to_string(p->done) + " found";
    case IngestPlanProgress::Phase::inspecting:
      // An unknown total falls back to the number done, so the line reads "3 of 3" rather than
      // lacking its second number.
      return "Reading dates and checking what is new… " + std::to_string(p->done) + " of " +
             std::to_string(p->total.value_or(p->done));
    // Leaves the switch for the shared return below. With no default label, compilers can warn
    // when a new phase is not handled here.
    case IngestPlanProgress::Phase::resolving:
      break;
  }
  return "Almost ready…";
}

std::string newCountText(int toCopy) { return std::to_string(toCopy) + " new"; }

std::string inCatalogText(int inCatalog) {
  return inCatalog >= 1 ? std::to_string(inCatalog) + " already imported (skipped)" : "";
}

// Noun and verbs change together, which counted cannot do, so both forms are written out.
std::string damagedOnCardText(int damaged) {
  if (damaged < 1) return "";
  return std::to_string(damaged) + (damaged == 1 ? " photo does not decode and stays" : " photos do not decode and stay") +
         " on the card:";
}

std::string duplicatesOnCardText(int duplicates) {
  return duplicates >= 1 ? counted(duplicates, "duplicate") + " on the card" : "";
}

std::string minimumEventText(std::int64_t photos) {
  return "An event with fewer than " + counted(photos, "photo") + " is merged into the neighbouring event";
}

std::string leftOutText(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return {};
  // The map orders kinds by name and the stable sort then orders by count only, so kinds with
  // equal counts stay in name order and the text does not depend on the order of the files.
  // "other" is in small letters and so comes after kinds that begin with a capital.
  std::map<std::string, std::int64_t> byKind;
  for (const auto& f : files) ++byKind[kindOf(f)];
  std::vector<std::pair<std::string, std::int64_t>> kinds(byKind.begin(), byKind.end());
  std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) out += i + 1 == kinds.size() ? " and " : ", ";
    out += std::to_string(kinds[i].second) + " " + (kinds[i].first == "other" ? "other" : kinds[i].first) +
           (kinds[i].second == 1 ? " file" : " files");
  }
  // This verb follows the number of all files, not of the last kind: 2 JPEG and 1 MOV still end in
  // "are not imported".
  return out + (files.size() == 1 ? " is not imported" : " are not imported");
}

// Builds up to two sentences, one on earlier photos and one on sidecars. The second says "too"
// only when the first is there for it to refer to.
std::string keptOnCardText(std::int64_t importedBefore, const std::vector<std::filesystem::path>& sidecars) {
  std::string out;
  if (importedBefore >= 1) {
    out = counted(importedBefore, "photo") + " imported before " + (importedBefore == 1 ? "stays" : "stay") +
          " on the card: only the photos copied by this import are erased.";
  }
  if (sidecars.empty()) return out;
  if (!out.empty()) out += " ";
  if (sidecars.size() == 1) {
    return out + "The sidecar " + sidecars.front().filename().string() +
           (importedBefore >= 1 ? " stays too" : " stays on the card") + ": it belongs to no photo of this import.";
  }
  std::string names;
  // At most three names are listed and the others counted: four sidecars give three names " and 1
  // more", while exactly three give no remainder.
  const std::size_t shown = std::min<std::size_t>(sidecars.size(), 3);
  for (std::size_t i = 0; i < shown; ++i) names += (i ? ", " : "") + sidecars[i].filename().string();
  if (sidecars.size() > shown) names += " and " + std::to_string(sidecars.size() - shown) + " more";
  return out + std::to_string(sidecars.size()) + " sidecars (" + names + ")" +
         (importedBefore >= 1 ? " stay too" : " stay on the card") + ": they belong to no photo of this import.";
}

namespace {

// Looks through all jobs for a failed backup before any other reason, so a backup failure in a
// later event wins over a skipped erase in an earlier one. Only the first match is told; whether
// the card is mentioned depends on that same job.
std::string copyWarningText(const EventImportResult& result) {
  for (const EventJobResult& j : result.jobs) {
    if (j.backupError) {
      return j.eraseSkippedReason ? "The backup copy failed, so the card was not erased" : "The backup copy failed";
    }
  }
  for (const EventJobResult& j : result.jobs) {
    if (j.eraseSkippedReason) return "The card was not erased: " + *j.eraseSkippedReason;
  }
  return {};
}

}  // namespace

// The undecodable photos are summed over all jobs and come first; the copy warning follows after
// ". " only if there is text before it. The whole has no closing full stop of its own.
std::string importWarningText(const EventImportResult& result) {
  std::size_t undecodable = 0;
  for (const EventJobResult& j : result.jobs) undecodable += j.undecodable.size();
  std::string text = undecodable == 0 ? std::string()
                                      : std::to_string(undecodable) +
                                            (undecodable == 1 ? " photo does not decode" : " photos do not decode");
  if (const std::string copy = copyWarningText(result); !copy.empty()) {
    text += (text.empty() ? "" : ". ") + copy;
  }
  return text;
}

std::vector<std::string> leftOutLines(const std::vector<std::filesystem::path>& files) {
  std::vector<std::filesystem::path> sorted = files;
  // Sorts a copy by full path while the lines show only file names, so files of one folder stay
  // together even where the names alone would sort otherwise.
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> out;
  out.reserve(sorted.size());
  for (const auto& f : sorted) {
    out.push_back(f.filename().string() +
                  (isUnreadRawKind(kindOf(f)) ? ": a RAW format this version does not import" : ": not a RAW photo"));
  }
  return out;
}

std::string eventCountsText(std::int64_t n, std::int64_t k, std::int64_t bytes) {
  std::string out = counted(n, "photo") + " (" + formatByteCount(bytes) + ")";
  // n - k is the part that will not be copied. With n = 3 and k = 1 it adds "2 already imported";
  // with k = 0 both this piece and "nothing new" appear.
  if (n - k >= 1) out += std::string(kPieceSeparator) + std::to_string(n - k) + " already imported";
  if (k == 0) out += std::string(kPieceSeparator) + "nothing new";
  return out;
}

std::string importButtonTitle(std::int64_t n, std::int64_t m, bool splitIntoEvents) {
  if (n == 0) return "Nothing to Import";
  // The fixed plural holds because each of the m events has something to copy, so two or more
  // events mean at least two photos.
  if (splitIntoEvents && m >= 2) return "Import " + std::to_string(n) + " Photos in " + std::to_string(m) + " Events";
  return "Import " + counted(n, "Photo");
}

std::string jobProgressText(const IngestProgress& p) {
  // Skipped files count as dealt with, so the first number can reach the total even when some
  // files were not copied.
  std::string out = std::to_string(p.completedFiles + p.skippedFiles) + " of " + std::to_string(p.totalFiles);
  if (p.bytesPerSecond > 0) {
    out += std::string(kPieceSeparator) + formatByteCount(static_cast<std::int64_t>(p.bytesPerSecond)) + "/s";
  }
  // An estimate of one second or less is not shown. Longer ones are cut to whole seconds, not
  // rounded: 42.9 reads "about 42 s left".
  if (p.estimatedSecondsRemaining && *p.estimatedSecondsRemaining > 1) {
    out += std::string(kPieceSeparator) + "about " +
           std::to_string(static_cast<std::int64_t>(*p.estimatedSecondsRemaining)) + " s left";
  }
  return out;
}

std::string jobCountText(std::int64_t count, std::int64_t bytes) {
  return std::to_string(count) + std::string(kPieceSeparator) + formatByteCount(bytes);
}

std::string resultHeadline(const EventImportResult& r) {
  const int c = r.totalCopied();
  // Cancellation is tested first, so a cancelled run reports only what was copied, with no word of
  // failures or refusals.
  if (r.wasCancelled) return "Cancelled after " + counted(c, "photo");
  const int refused = r.totalRefused();
  // Holds when every job was refused. The lower bound matters for a result without jobs, where 0
  // would otherwise equal the size 0.
  if (refused >= 1 && refused == static_cast<int>(r.jobs.size())) {
    if (refused == 1) return "Import refused";
    return refused == 2 ? "Import refused for both events" : "Import refused for all " + std::to_string(refused) + " events";
  }
  const std::string refusedPiece = refused >= 1 ? ", " + counted(refused, "event") + " refused" : "";
  if (r.totalFailed() < 1) {
    std::string out = "Imported " + counted(c, "photo");
    std::vector<std::string> notes;
    if (const int a = r.totalAlreadyPresent(); a >= 1) notes.push_back(std::to_string(a) + " were already there");
    if (const int m = r.totalRestored(); m >= 1) notes.push_back(counted(m, "missing companion file") + " restored");
    // The first note opens the bracket and later ones follow a comma; the return below closes it
    // only if there were notes.
    for (std::size_t i = 0; i < notes.size(); ++i) out += (i == 0 ? " (" : ", ") + notes[i];
    return out + (notes.empty() ? "" : ")") + refusedPiece;
  }
  // With failures the headline is kept to copied, failed and refused; the notes on files already
  // there or restored are dropped.
  return "Imported " + std::to_string(c) + ", " + std::to_string(r.totalFailed()) + " failed" + refusedPiece;
}

// An error replaces the whole line, so no counts are shown for a refused job. Otherwise the copied
// count is always given, even as 0, and other pieces appear only when they apply. "verified" also
// needs at least one copy, since a job that copied nothing has nothing to call verified.
std::string jobSummary(const EventJobResult& r) {
  if (r.error) return "Refused: " + *r.error;
  return joined({std::to_string(r.copied) + " copied",
                 r.alreadyPresent > 0 ? std::to_string(r.alreadyPresent) + " already there" : "",
                 r.restored > 0 ? counted(r.restored, "companion file") + " restored" : "",
                 r.failed > 0 ? std::to_string(r.failed) + " failed" : "",
                 r.verified && r.copied > 0 ? "verified" : "",
                 r.backedUpFromCatalog > 0 ? counted(r.backedUpFromCatalog, "catalogued photo") + " added to the backup" : ""});
}

std::string importingNote(bool eraseAfterVerified) {
  return eraseAfterVerified
             ? "Every file is verified after copying. Verified photos are erased from the card after each event."
             : "Every file is verified after copying. The card is not changed.";
}

std::string noPhotosText(const std::string& sourceName) { return "No RAW photos were found on " + sourceName + "."; }

}  // namespace zelto
