// app/ingest/ingest_texts.h: the lines of the ingest sheet, composed from
// the plan, the copy's progress and its summary.
//
// Errors are shown in their case form, as a developer reads them in a log:
// the case name, then its values in parentheses (texts quoted), so a
// message names exactly what the engine refused. Sizes and rates are the
// engine's byte-count text; counts are plain digits.
//
// Example:
//   ingestPlanSummary(plan)          // "16 to copy (245.3 MB), 2 skipped"
//   ingestResultLine(summary)        // "Copied 12, 3 already there · verified"
//   ingestErrorText(IngestError::nothingToCopy())  // "nothingToCopy"
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "ingest/ingest_plan.h"
#include "ingest/ingest_session.h"

namespace zelto {

/// "destinationNotWritable(\"/photos\")", "insufficientSpace(needed: 10, available: 4)".
std::string ingestErrorText(const IngestError& e);
/// "verificationFailed(\"…\")", "sourceChanged(expected: 10, found: 12)", "sourceDisappeared".
std::string ingestFailureText(const IngestFailure& f);
/// The case form of any error the planner or the templates throw; other
/// errors by their own text.
std::string errorText(const std::exception& e);

/// Empty without a plan; else "F to copy (B)" and ", S skipped" for unselected items.
std::string ingestPlanSummary(const std::optional<IngestPlan>& plan);
/// "Copied N" with the already-there, failed and verified pieces, or "Cancelled after N photos."
std::string ingestResultLine(const IngestSummary& s);
/// "37 of 120 · 48.2 MB/s · 14 s left" (no estimate: ends after "/s").
std::string ingestProgressLine(const IngestProgress& p);
/// The failure line of one item: its file name, ": ", the failure's case form.
std::string ingestFailureLine(const IngestItem& item, const IngestFailure& f);

/// What a row of the photo list shows at its end.
struct IngestItemStatus {
  std::string text;    // empty when a symbol is shown, or nothing
  std::string symbol;  // "checkmark.circle.fill", "exclamationmark.triangle.fill" or empty
  std::string tone;    // "primary", "secondary", "green", "orange"
  bool operator==(const IngestItemStatus&) const = default;
};
/// A reported state wins over a problem, a problem over a skip reason.
IngestItemStatus ingestItemStatus(const IngestItem& item, const std::optional<IngestFileState>& state);
/// "In destination", "Duplicate", "Exists", "In catalog", "Name clash".
std::string skipReasonWord(IngestSkipReason::Kind kind);

/// The rows the photo list builds at most.
inline constexpr std::size_t kIngestRowLimit = 500;
/// "…and N more" when `items` exceeds the row limit, else empty.
std::string moreRowsLine(std::size_t items);

}  // namespace zelto
