/*
 * Keeps one run's state as two files in a folder: a JSON record that is replaced whole, and a
 * plain log that grows by one path per landed file. The public calls take the mutex and then use
 * readNow and recoverNow, which take no lock themselves, because a std::mutex must not be locked
 * twice by one thread. The copied count is not stored in the record; readNow derives it from the
 * log. Two free functions at the end turn a record into the user's message and look up an event
 * name in it.
 */
#include "app/ingest/import_journal.h"

#include <set>
#include <sstream>

#include "ingest/file_copier.h"
#include "platform/core/json.h"
#include "platform/fs/append_file.h"
#include "platform/fs/atomic_file.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecord = "import.json";
constexpr const char* kLog = "landed.log";
constexpr std::uint64_t kMaxRecord = 16 << 20, kMaxLog = 64 << 20;

Json toJson(const JournalRecord& r) {
  Json names = Json::array();
  for (const auto& n : r.names) names.push_back({{"name", n.name}, {"photos", n.photos}});
  Json folders = Json::array();
  for (const auto& f : r.folders) folders.push_back(f.string());
  Json j{{"version", 1},   {"source", r.source}, {"sourceName", r.sourceName}, {"photos", r.photos},
         {"folders", folders}, {"names", names},   {"reported", r.reported}};
  if (r.cardUUID) j["cardUUID"] = *r.cardUUID;
  return j;
}

// A missing key throws from `at`, which readNow turns into "no record". Only cardUUID and reported
// may be absent.
JournalRecord fromJson(const Json& j) {
  JournalRecord r;
  r.source = j.at("source").get<std::string>();
  r.sourceName = j.at("sourceName").get<std::string>();
  if (j.contains("cardUUID")) r.cardUUID = j.at("cardUUID").get<std::string>();
  r.photos = j.at("photos").get<std::int64_t>();
  for (const Json& f : j.at("folders")) r.folders.emplace_back(f.get<std::string>());
  for (const Json& n : j.at("names")) r.names.push_back({n.at("name").get<std::string>(), n.at("photos").get<std::vector<std::string>>()});
  r.reported = j.value("reported", false);
  return r;
}

void write(const fs::path& file, const JournalRecord& r) {
  try {
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, toJson(r).dump());
  } catch (const std::exception&) {
    // without a journal an interruption goes unsaid; the import itself is unharmed
  }
}

}  // namespace

std::optional<JournalRecord> ImportJournal::begin(const JournalRecord& record) {
  std::lock_guard lock(mutex_);
  // Must come before the removal and the write below: it reads the old record and counts from the
  // old log, and those steps delete or overwrite both.
  std::optional<JournalRecord> interrupted = recoverNow();
  std::error_code ec;
  // The old log goes before the new record is written, so a kill between the two steps does not
  // leave the new record beside the earlier run's paths.
  fs::remove(folder_ / kLog, ec);
  write(folder_ / kRecord, record);
  running_ = true;
  return interrupted;
}

void ImportJournal::landed(const std::vector<fs::path>& files) {
  std::string lines;
  for (const auto& f : files) lines += f.string() + '\n';
  // The text is put together before the lock is taken, so other calls wait only for the append.
  std::lock_guard lock(mutex_);
  appendToFile(folder_ / kLog, lines);  // a line lost only weakens the count said after a kill
}

void ImportJournal::end() {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  // The record goes first: a log without a record reads as no run at all, while a record without
  // its log would look like an interrupted run with nothing copied.
  fs::remove(folder_ / kRecord, ec);
  fs::remove(folder_ / kLog, ec);
  running_ = false;
}

std::optional<JournalRecord> ImportJournal::read() const {
  std::lock_guard lock(mutex_);
  return readNow();
}

std::optional<JournalRecord> ImportJournal::readNow() const {
  JournalRecord r;
  try {
    r = fromJson(Json::parse(readFile(folder_ / kRecord, kMaxRecord)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // A set, so a path logged twice counts once: A, A, B gives 2.
  std::set<std::string> landed;
  try {
    std::istringstream log(readFile(folder_ / kLog, kMaxLog));
    // A line the kill cut short has no line feed and is not counted.
    for (std::string line; std::getline(log, line);) {
      // getline sets eof when it meets the end of the text before a line feed, so of "a\nb" only a
      // is inserted.
      if (!log.eof() && !line.empty()) landed.insert(line);
    }
  } catch (const std::exception&) {
    // no file landed
  }
  r.copied = static_cast<std::int64_t>(landed.size());
  return r;
}

std::optional<JournalRecord> ImportJournal::recover() {
  std::lock_guard lock(mutex_);
  if (running_) return std::nullopt;  // the record is the running import's
  return recoverNow();
}

std::optional<JournalRecord> ImportJournal::recoverNow() {
  std::optional<JournalRecord> r = readNow();
  if (!r || r->reported) return std::nullopt;
  for (const auto& folder : r->folders) FileCopier::sweepPartials(folder);
  // Only the copy on disk is marked; the caller's record still has reported false. The log stays,
  // so a later read counts the same files.
  JournalRecord kept = *r;
  kept.reported = true;
  write(folder_ / kRecord, kept);
  return r;
}

// The verb follows the total, not the copied count: 1 of 3 gives "photos were".
std::string interruptedImportText(const JournalRecord& r) {
  return "An import from " + r.sourceName + " was interrupted: " + std::to_string(r.copied) + " of " +
         std::to_string(r.photos) + (r.photos == 1 ? " photo was" : " photos were") + " copied. Import " +
         (r.cardUUID ? "the card" : "the folder") + " again to copy the rest.";
}

std::string rememberedName(const JournalRecord& record, const std::string& source,
                           const std::optional<std::string>& cardUUID, const std::vector<std::string>& photos) {
  // With a UUID from the scan, only the UUID decides, so a card found under another path still
  // matches. Paths are compared only when neither side has a UUID.
  const bool same = (cardUUID && record.cardUUID == cardUUID) || (!cardUUID && !record.cardUUID && record.source == source);
  if (!same) return "";
  const std::set<std::string> wanted(photos.begin(), photos.end());
  std::string best;
  std::size_t most = 0;
  for (const auto& group : record.names) {
    std::size_t n = 0;
    for (const auto& p : group.photos) n += wanted.count(p);
    // Strictly greater, so a tie keeps the earlier group and a group sharing no photo is not
    // chosen. With a, b and c wanted, a group holding a scores 1, a later one holding b and c
    // scores 2 and its name is returned.
    if (!group.name.empty() && n > most) {
      most = n;
      best = group.name;
    }
  }
  return best;
}

}  // namespace zelto
