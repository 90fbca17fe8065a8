// ingest/card_eraser.h: clears a card of the photos one import copied.
//
// Only after a verified, uncancelled copy, and only photos the copy
// itself copied (not those already present), without a failed file or
// companion, whose every copy exists at its planned size, and whose every
// card file is still what the verified copy read (its size and
// modification time then, and the SHA-256 the copy computed): a file
// changed since stays on the card with its photo. Only files that
// lie under the card root (symbolic links resolved) and that are not
// their own destination are removed. Folders, other files and the event
// file are never touched. Never throws: problems are lines in the outcome.
//
// Example:
//   auto outcome = CardEraser::erase(plan, summary, "/media/ann/EOS_DIGITAL");
//   outcome.erasedPhotos;   // photos all of whose files were removed
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ingest/ingest_plan.h"
#include "ingest/ingest_session.h"

namespace zelto::CardEraser {

struct Outcome {
  int erasedPhotos = 0;
  std::vector<std::string> problems;  // one line per photo or file that stopped an erase, in order met
  bool operator==(const Outcome&) const = default;
};

Outcome erase(const IngestPlan& plan, const IngestSummary& summary, const std::filesystem::path& cardRoot);

}  // namespace zelto::CardEraser
