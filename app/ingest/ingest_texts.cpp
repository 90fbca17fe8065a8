/*
 * Turns the ingest engine's plan, progress, summary, errors and failures into the short texts the
 * ingest sheet shows. The functions keep no state: each builds a new string, or a small status
 * value, from its arguments alone, so the order of calls does not matter. Errors arrive through
 * errorText, which passes engine errors on to ingestErrorText; failures of single items go through
 * ingestFailureLine to ingestFailureText. Both case forms share the helper that puts a quoted
 * value in parentheses.
 */
#include "app/ingest/ingest_texts.h"

#include <cmath>

#include "app/ingest/import_texts.h"
#include "export/naming/template_error.h"
#include "platform/core/byte_count.h"

namespace zelto {

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// With name sourceMissing and value /gone this gives sourceMissing("/gone"). The value is not
// escaped, so a quote inside it appears as it is.
std::string withValue(std::string_view name, const std::string& value) {
  return std::string(name) + "(" + quoted(value) + ")";
}

}  // namespace

std::string ingestErrorText(const IngestError& e) {
  using K = IngestError::Kind;
  switch (e.kind()) {
    case K::sourceMissing: return withValue("sourceMissing", e.payload());
    case K::sourceNotDirectory: return withValue("sourceNotDirectory", e.payload());
    case K::destinationNotDirectory: return withValue("destinationNotDirectory", e.payload());
    case K::destinationNotWritable: return withValue("destinationNotWritable", e.payload());
    case K::sourceDestinationOverlap: return withValue("sourceDestinationOverlap", e.payload());
    case K::insufficientSpace:
      return "insufficientSpace(needed: " + std::to_string(e.required()) + ", available: " +
             std::to_string(e.available()) + ")";
    case K::nothingToCopy: return "nothingToCopy";
  }
  // Reached only when the kind matches no case above. The switch has no default, which lets a
  // compiler that checks enum switches point out a newly added kind.
  return e.what();
}

std::string ingestFailureText(const IngestFailure& f) {
  using K = IngestFailure::Kind;
  switch (f.kind) {
    case K::sourceUnreadable: return withValue("sourceUnreadable", f.text);
    case K::sourceChanged:
      return "sourceChanged(expected: " + std::to_string(f.expected) + ", found: " + std::to_string(f.found) + ")";
    case K::destinationNotWritable: return withValue("destinationNotWritable", f.text);
    case K::destinationExists: return withValue("destinationExists", f.text);
    case K::verificationFailed: return withValue("verificationFailed", f.text);
    case K::sourceDisappeared: return "sourceDisappeared";
    case K::destinationFull: return "destinationFull";
  }
  return f.description();
}

std::string errorText(const std::exception& e) {
  // The pointer form of dynamic_cast yields null for other exception types instead of throwing, so
  // those fall through to their own text.
  if (const auto* ingest = dynamic_cast<const IngestError*>(&e)) return ingestErrorText(*ingest);
  return e.what();  // template errors print their case form; others their own text
}

std::string ingestPlanSummary(const std::optional<IngestPlan>& plan) {
  if (!plan) return {};
  std::string text = std::to_string(plan->selectedFileCount()) + " to copy (" +
                     formatByteCount(plan->selectedBytes()) + ")";
  std::int64_t skipped = 0;
  // Counts items, while the number to copy counts files: eight selected items with one companion
  // each and two unselected ones read "16 to copy" and "2 skipped".
  for (const IngestItem& item : plan->items) skipped += item.isSelected ? 0 : 1;
  if (skipped > 0) text += ", " + std::to_string(skipped) + " skipped";
  return text;
}

std::string ingestResultLine(const IngestSummary& s) {
  const std::size_t copied = s.copied.size();
  // Cancellation wins over everything else: the already-there, failed and verified pieces are left
  // out, even when the summary has them.
  if (s.wasCancelled) return "Cancelled after " + counted(static_cast<std::int64_t>(copied), "photo") + ".";
  std::string text = "Copied " + std::to_string(copied);
  if (!s.alreadyPresent.empty()) text += ", " + std::to_string(s.alreadyPresent.size()) + " already there";
  if (!s.failed.empty()) text += ", " + std::to_string(s.failed.size()) + " failed";
  if (s.verified) text += std::string(kPieceSeparator) + "verified";
  return text;
}

std::string ingestProgressLine(const IngestProgress& p) {
  // Skipped and failed files count as done too, so 30 completed, 5 skipped and 2 failed show as
  // 37.
  const std::int64_t done = p.completedFiles + p.skippedFiles + p.failedFiles;
  // Converting NaN, infinity or a value too large for the integer is undefined in C++. Non-finite
  // and negative rates therefore become 0 before the cast below.
  const double rate = std::isfinite(p.bytesPerSecond) && p.bytesPerSecond > 0 ? std::trunc(p.bytesPerSecond) : 0;
  std::string text = std::to_string(done) + " of " + std::to_string(p.totalFiles) + std::string(kPieceSeparator) +
                     formatByteCount(static_cast<std::int64_t>(rate)) + "/s";
  // A missing or non-finite estimate drops the whole piece. Otherwise the fraction is cut off, so
  // 14.9 shows as 14.
  if (p.estimatedSecondsRemaining && std::isfinite(*p.estimatedSecondsRemaining)) {
    text += std::string(kPieceSeparator) + std::to_string(static_cast<std::int64_t>(std::trunc(*p.estimatedSecondsRemaining))) + " s left";
  }
  return text;
}

std::string ingestFailureLine(const IngestItem& item, const IngestFailure& f) {
  // Names only the item's primary file, without its folder; companions are not mentioned.
  return item.primary.source.filename().string() + ": " + ingestFailureText(f);
}

std::string skipReasonWord(IngestSkipReason::Kind kind) {
  using K = IngestSkipReason::Kind;
  switch (kind) {
    case K::duplicateInDestination: return "In destination";
    case K::duplicateInSource: return "Duplicate";
    case K::destinationExists: return "Exists";
    case K::duplicateInCatalog: return "In catalog";
    case K::nameCollisionInPlan: return "Name clash";
  }
  return {};
}

IngestItemStatus ingestItemStatus(const IngestItem& item, const std::optional<IngestFileState>& state) {
  using K = IngestFileState::Kind;
  // An engaged state returns from inside the switch, so the item's own problem and skip reason
  // matter only while no state has been reported.
  if (state) {
    switch (state->kind) {
      case K::pending: return {"Waiting", "", "secondary"};
      case K::copying: return {"Copying", "", "primary"};
      case K::verifying: return {"Verifying", "", "primary"};
      case K::copied: return {"", "checkmark.circle.fill", "green"};
      case K::alreadyPresent: return {"Already there", "", "secondary"};
      case K::cancelled: return {"Cancelled", "", "secondary"};
      // The row shows just the symbol; the failure's wording comes from ingestFailureLine.
      case K::failed: return {"", "exclamationmark.triangle.fill", "orange"};
    }
  }
  if (item.problem) return {*item.problem, "", "orange"};
  if (item.skipReason) return {skipReasonWord(item.skipReason->kind), "", "secondary"};
  return {};
}

std::string moreRowsLine(std::size_t items) {
  // The early return also protects the unsigned subtraction below, which would wrap to a huge
  // number for fewer items than the limit.
  if (items <= kIngestRowLimit) return {};
  return "\u2026and " + std::to_string(items - kIngestRowLimit) + " more";
}

}  // namespace zelto
