// app/ingest/import_journal.h: what a card import in progress leaves behind
// for the next start, should the program be killed or the machine go down.
//
// `begin` writes the run's record (its source, the photos it is to copy,
// the folders it writes into, the event names the user typed and which
// photos each names) atomically into the journal folder; each file that
// lands is appended to a log beside it, one path a line; `end` removes
// both once the run has ended. A record found at the next start is an
// import that was interrupted: `recover` counts the photos that landed,
// removes the unfinished copies (".ingest-partial") from its folders and
// keeps the record, marked reported, so that the typed names come back
// when the same card or folder is scanned again. A run that begins before
// the start's recovery has run recovers the interrupted record first, and
// the recovery then leaves the running one alone: each interruption is
// said once, and a running import never. Nothing here throws: a journal
// that cannot be written or read is as if there were none.
//
// Threads: every call may come from any thread, and they take turns; all
// are blocking file operations for a worker thread. One journal object
// serves a folder in a process.
//
// Example:
//   ImportJournal journal(dataFolder / "Import journal");
//   if (auto was = journal.begin(record)) say(interruptedImportText(*was));
//   journal.landed({copy});
//   if (auto was = journal.recover()) say(interruptedImportText(*was));
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelto {

struct JournalRecord {
  struct Names {
    std::string name;                 // as typed
    std::vector<std::string> photos;  // primary files, relative to the source
    bool operator==(const Names&) const = default;
  };
  std::string source;                   // the scanned folder: the card's root
  std::string sourceName;               // what the window calls it
  std::optional<std::string> cardUUID;  // the card's volume UUID, where it has one
  std::int64_t photos = 0;              // photos the run was to copy
  std::vector<std::filesystem::path> folders;  // event and backup folders it writes into
  std::vector<Names> names;
  bool reported = false;  // the interruption has been said once
  std::int64_t copied = 0;  // read back: distinct files that landed
  bool operator==(const JournalRecord&) const = default;
};

class ImportJournal {
 public:
  explicit ImportJournal(std::filesystem::path folder) : folder_(std::move(folder)) {}

  /// Starts the record of a run; gives what `recover` would have given
  /// first (an interrupted run not yet said), for the caller to say.
  std::optional<JournalRecord> begin(const JournalRecord& record);
  void landed(const std::vector<std::filesystem::path>& files);
  void end();
  /// The record left by an interrupted run, or of the run now going, with
  /// `copied` counted; none when there is none or it cannot be read.
  std::optional<JournalRecord> read() const;
  /// `read`, and for a record not yet reported: its unfinished copies
  /// removed and the record marked reported. None when nothing is to be
  /// said (no record, one already reported, or a run begun and not ended).
  std::optional<JournalRecord> recover();

 private:
  std::optional<JournalRecord> readNow() const;
  std::optional<JournalRecord> recoverNow();

  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  bool running_ = false;  // between begin and end
};

/// "An import from EOS_DIGITAL was interrupted: 30 of 70 photos were copied.
/// Import the card again to copy the rest."
std::string interruptedImportText(const JournalRecord& record);

/// The name typed for the event holding `photos` (relative to the source)
/// when `record` is of `source` or of the card `cardUUID`: the name of the
/// group that holds most of them; "" for none.
std::string rememberedName(const JournalRecord& record, const std::string& source,
                           const std::optional<std::string>& cardUUID, const std::vector<std::string>& photos);

}  // namespace zelto
