// app/archive/archive_texts.h: the archive's short texts.
//
// Durations, rates, the one-line result of a job, an issue caption and the
// example destination under a layout template, for the archive sheet, the
// settings pane and the activity indicator. `localWording` is the one table
// that words the archive's fixed texts for this desktop ("this computer",
// "file manager", "launcher").
//
// Example:
//   durationText(5399);                    // "90 min"
//   reportLine("Originals", report);       // "Originals: 12 verified, 3.2 MB copied, checked by SHA-256"
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/archive/duration_text.h"
#include "archive/archive_report.h"

namespace zelto {

/// A byte rate as a size followed by "/s"; a rate that is not a finite
/// non-negative number reads as zero bytes.
std::string speedText(double bytesPerSecond);
/// ". Speed: upload …, read-back …" for the directions that took over 0.2 s; else "".
std::string speedSummary(const ArchiveReport& report);
std::string reportLine(std::string_view label, const ArchiveReport& report);
std::string issueLine(std::string_view first, std::string_view second);
/// The destination of a sample event for `layoutTemplate` under `root`,
/// the folder chosen for the archive; under "/mnt/nas/Photos" while none is.
std::string layoutExample(std::string_view layoutTemplate, std::string_view root = {});

/// The (said elsewhere, said here) pairs applied by `localWording`.
const std::vector<std::pair<std::string, std::string>>& localWordings();
/// `text` with every phrase of the table replaced.
std::string localWording(std::string_view text);

}  // namespace zelto
