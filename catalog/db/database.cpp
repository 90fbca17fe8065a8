// catalog/db/database.cpp: statements, rows and the change hooks.
#include "catalog/db/database.h"

// The hook that hands rows over with their values before they change.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <stdexcept>

#include "catalog/db/file_answers.h"

namespace zelto {

// Wraps one SQLite connection: SQL text is turned into a cached prepared statement, bound, stepped
// and reset, with rows handed to a callback as they come. While a statement is prepared, the
// authorizer records which columns it may update, and that record stays with the cached statement.
// When the statement later changes rows, the hooks combine the record with SQLite's row notices to
// tell the active observers what is changing. A separate memo keeps integer results inside a
// transaction for as long as a stamp of database counters stays the same.
bool DatabaseEventFilter::updatesAnyOf(const std::set<std::string>& names) const {
  if (kind != DatabaseEventKind::update) return false;
  // Null means the changed columns are unknown, so the update counts as touching whatever was
  // asked for, unless nothing was asked for. An observer may then react needlessly but does not
  // miss a change.
  if (columns == nullptr) return !names.empty();
  for (const std::string& name : names)
    if (columns->count(name)) return true;
  return false;
}

int Row::columnCount() const { return statement_.getColumnCount(); }
bool Row::isNull(int column) const { return statement_.isColumnNull(column); }
std::int64_t Row::int64(int column) const { return statement_.getColumn(column).getInt64(); }
double Row::real(int column) const { return statement_.getColumn(column).getDouble(); }
std::string Row::text(int column) const { return statement_.getColumn(column).getString(); }
std::string Row::blob(int column) const {
  SQLite::Column c = statement_.getColumn(column);
  // The pointer belongs to SQLite and lasts only until the statement moves on, so the bytes are
  // copied out. The explicit length keeps zero bytes inside the data.
  const void* bytes = c.getBlob();
  return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(c.getBytes()));
}
std::optional<std::int64_t> Row::optionalInt64(int column) const {
  // NULL must be tested first, because SQLite reads a NULL column as the integer 0, which could
  // not be told from a stored 0.
  if (isNull(column)) return std::nullopt;
  return int64(column);
}
std::optional<double> Row::optionalReal(int column) const {
  if (isNull(column)) return std::nullopt;
  return real(column);
}
std::optional<std::string> Row::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}
// Searches the columns linearly with a case-sensitive match, and the first of several equal names
// wins. An unknown name throws rather than returning a marker value.
int Row::index(std::string_view name) const {
  const int n = statement_.getColumnCount();
  for (int i = 0; i < n; ++i)
    if (name == statement_.getColumnName(i)) return i;
  throw std::out_of_range("no column named " + std::string(name));
}

namespace {

// A "file:" URI naming `path`, with the characters a URI gives meaning to escaped.
std::string fileURI(const std::string& path, std::string_view query) {
  std::string uri = "file:";
  constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : path) {
    // A raw '?' or '#' would end the path, and a raw '%' would start an escape. Each escaped byte
    // becomes two hex digits, high half first: '#' is 0x23 and turns into "%23". Bytes of
    // non-ASCII UTF-8 characters are escaped one by one.
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7F) {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    } else {
      uri += static_cast<char>(c);
    }
  }
  uri += '?';
  uri += query;
  return uri;
}

}  // namespace

Database::Database(const std::string& path, OpenMode mode) {
  switch (mode) {
    case OpenMode::readOnly:
      db_ = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READONLY, 0, FileAnswers::vfsName());
      break;
    case OpenMode::immutableReadOnly:
      // The immutable flag can be given only as a URI parameter, hence the escaped path and
      // OPEN_URI. SQLite then skips locking and change detection, so the file must not change
      // while it is open this way.
      db_ = std::make_unique<SQLite::Database>(fileURI(path, "immutable=1"), SQLite::OPEN_READONLY | SQLite::OPEN_URI, 0,
                                               FileAnswers::vfsName());
      break;
    case OpenMode::readWrite:
      db_ = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0,
                                               FileAnswers::vfsName());
      break;
    case OpenMode::inMemory:
      db_ = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_MEMORY);
      break;
  }
  // SQLite keeps this setting per connection, so it has to be repeated on each open.
  db_->exec("PRAGMA foreign_keys = ON");
  // The hooks receive this object as a raw pointer, so it must stay at the same address while they
  // are registered. The destructor unregisters them before the connection goes away.
  sqlite3_set_authorizer(db_->getHandle(), &Database::authorize, this);
  sqlite3_update_hook(db_->getHandle(), &Database::updateHook, this);
  sqlite3_preupdate_hook(db_->getHandle(), &Database::preupdateHook, this);
}

Database::~Database() {
  cache_.clear();  // statements must be finalised before the connection closes
  if (db_) {
    sqlite3_set_authorizer(db_->getHandle(), nullptr, nullptr);
    sqlite3_update_hook(db_->getHandle(), nullptr, nullptr);
    sqlite3_preupdate_hook(db_->getHandle(), nullptr, nullptr);
  }
}

sqlite3* Database::handle() const { return db_->getHandle(); }
std::int64_t Database::lastInsertRowID() const { return db_->getLastInsertRowid(); }
// Counts the rows changed directly by the latest INSERT, UPDATE or DELETE, without those changed
// by triggers or foreign-key actions. A SELECT in between leaves the number as it was.
int Database::changes() const { return sqlite3_changes(db_->getHandle()); }

// Keeps only the pointer, so the vector must outlive its use here. Null or an empty vector makes
// both hooks return at once.
void Database::setActiveObservers(
    const std::vector<std::shared_ptr<TransactionObserver>>* observers) {
  observers_ = observers;
}

// Returns the prepared statement for this exact text, compiling it on first use. Values belong in
// the arguments, since text that differs only in a literal takes up another entry.
Database::Cached& Database::cached(std::string_view sql) {
  auto found = cache_.find(std::string(sql));
  if (found != cache_.end()) return found->second;
  // Starts clean, since an earlier preparation that failed may have left columns behind. The flag
  // limits collection to the compile step below.
  preparing_.clear();
  collecting_ = true;
  Cached entry;
  try {
    entry.statement = std::make_unique<SQLite::Statement>(*db_, std::string(sql));
  } catch (...) {
    // Without this, a statement that fails to compile would leave collecting switched on for
    // whatever is prepared next.
    collecting_ = false;
    throw;
  }
  collecting_ = false;
  entry.updatedColumns = std::move(preparing_);
  // Statements whose text carries values (page windows) would otherwise
  // pile up for the connection's life. Full, the cache drops every idle
  // statement; one whose rows are being read (an outer loop's) stays.
  if (cache_.size() >= kMaxCachedStatements)
    std::erase_if(cache_, [](const auto& e) { return !e.second.statement->hasRow(); });
  return cache_.emplace(std::string(sql), std::move(entry)).first->second;
}

// Parameters are numbered from 1. Text and blobs are bound without a copy, so the arguments must
// stay alive and unchanged until run has finished; execute and forEachRow ensure this by holding
// the reference across both steps.
void Database::bindAll(SQLite::Statement& statement, const SqlArgs& args) {
  int index = 1;
  for (const SqlValue& value : args) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) statement.bind(index);
          else if constexpr (std::is_same_v<T, std::int64_t>) statement.bind(index, static_cast<int64_t>(v));
          else if constexpr (std::is_same_v<T, double>) statement.bind(index, v);
          else if constexpr (std::is_same_v<T, std::string>) statement.bindNoCopy(index, v);
          else statement.bindNoCopy(index, static_cast<const void*>(v.bytes.data()),
                                    static_cast<int>(v.bytes.size()));
        },
        value);
    ++index;
  }
}

void Database::run(Cached& entry, const std::function<bool(const Row&)>* body) {
  SQLite::Statement& statement = *entry.statement;
  // Lets updateHook, which learns only the table and row id from SQLite, look up which columns
  // this statement assigns.
  running_ = &entry.updatedColumns;
  // Cleans up on a normal end, on an early stop and when a step or the callback throws. Resetting
  // lets the cached statement be used again, and clearing the bindings drops pointers into
  // arguments that are about to go away.
  struct Reset {
    Database& self;
    SQLite::Statement& statement;
    ~Reset() {
      self.running_ = nullptr;
      // Never throws: sqlite3_reset repeats a failed step's error, which
      // the step has already thrown.
      statement.tryReset();
      statement.clearBindings();
    }
  } reset{*this, statement};
  // Only a view of the statement's current row. Callbacks must copy what they need, because the
  // next step replaces the values.
  Row row(statement);
  while (statement.executeStep()) {
    // A callback that returns false ends the walk, and the remaining rows are never computed.
    if (body != nullptr && !(*body)(row)) break;
  }
}

void Database::execute(std::string_view sql, const SqlArgs& args) {
  Cached& entry = cached(sql);
  bindAll(*entry.statement, args);
  run(entry, nullptr);
}

// Bypasses the cache and run, so no column record is set for these statements and updates they
// make reach observers with unknown columns.
void Database::executeScript(const std::string& sql) { db_->exec(sql); }

void Database::forEachRow(std::string_view sql, const SqlArgs& args,
                          const std::function<bool(const Row&)>& body) {
  Cached& entry = cached(sql);
  bindAll(*entry.statement, args);
  run(entry, &body);
}

// Reads the first column of the first row and then stops. No row and a NULL value both come back
// empty, so queries that must tell them apart need EXISTS or COUNT.
std::optional<std::int64_t> Database::fetchInt(std::string_view sql, const SqlArgs& args) {
  std::optional<std::int64_t> result;
  forEachRow(sql, args, std::function<bool(const Row&)>([&](const Row& r) {
               result = r.optionalInt64(0);
               return false;
             }));
  return result;
}

std::optional<std::string> Database::fetchText(std::string_view sql, const SqlArgs& args) {
  std::optional<std::string> result;
  forEachRow(sql, args, std::function<bool(const Row&)>([&](const Row& r) {
               result = r.optionalText(0);
               return false;
             }));
  return result;
}

// Builds a key that differs whenever the SQL or a bound value differs. Text "ab" adds a zero byte
// and "t2:ab", integer 7 adds "i1:7", and NULL adds just "n". The tag separates the integer 1 from
// the text "1", and the length keeps a value that contains zero bytes or tags from running into
// the next one.
std::string statementKey(std::string_view sql, const SqlArgs& args) {
  std::string key(sql);
  for (const SqlValue& value : args) {
    key += '\0';
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          auto bytes = [&](char kind, std::string_view b) {
            key += kind;
            key += std::to_string(b.size());
            key += ':';
            key += b;
          };
          if constexpr (std::is_same_v<T, std::nullptr_t>)
            key += 'n';
          else if constexpr (std::is_same_v<T, std::int64_t>)
            bytes('i', std::to_string(v));
          else if constexpr (std::is_same_v<T, double>)
            bytes('r', std::string_view(reinterpret_cast<const char*>(&v), sizeof v));
          else if constexpr (std::is_same_v<T, std::string>)
            bytes('t', v);
          else
            bytes('b', v.bytes);
        },
        value);
  }
  return key;
}

namespace {

constexpr std::size_t kMaxRemembered = 256;

}  // namespace

// Combines three counters: data_version moves when another connection commits, total_changes when
// this one changes rows, and schema_version when the schema changes.
StateStamp Database::stateStamp() {
  return {fetchInt("PRAGMA data_version").value_or(0),
          static_cast<std::int64_t>(sqlite3_total_changes64(handle())),
          fetchInt("PRAGMA schema_version").value_or(0)};
}

// Remembers integer results, including empty ones, under the current stamp. Two equal counts in
// one transaction run the query once; an insert between them raises total_changes, so the second
// call finds a new stamp, clears the map and queries again.
std::optional<std::int64_t> Database::fetchIntWhileUnchanged(std::string_view sql,
                                                             const SqlArgs& args) {
  // Outside a transaction the next statement may see a newer snapshot than
  // the stamp read just before it.
  if (sqlite3_txn_state(handle(), nullptr) == SQLITE_TXN_NONE) return fetchInt(sql, args);
  const StateStamp stamp = stateStamp();
  // A full map is emptied as a whole rather than entry by entry: with 256 results held, the next
  // call clears them all and starts over.
  if (stamp != remembered_.stamp || remembered_.values.size() >= kMaxRemembered) {
    remembered_.values.clear();
    remembered_.stamp = stamp;
  }
  std::string key = statementKey(sql, args);
  if (auto found = remembered_.values.find(key); found != remembered_.values.end())
    return found->second;
  const std::optional<std::int64_t> value = fetchInt(sql, args);
  remembered_.values.emplace(std::move(key), value);
  return value;
}

std::vector<std::string> Database::fetchTexts(std::string_view sql, const SqlArgs& args) {
  std::vector<std::string> result;
  // NULL becomes an empty string, so the result has one entry per row and positions still match.
  forEachRow(sql, args, [&](const Row& r) { result.push_back(r.optionalText(0).value_or("")); });
  return result;
}

// SQLite calls this while compiling a statement. For an update, a is the table and b the column.
// It always allows the action, as it is here to record and not to restrict.
int Database::authorize(void* self, int action, const char* a, const char* b, const char*,
                        const char*) {
  auto* db = static_cast<Database*>(self);
  // Trigger bodies are compiled into the statement that fires them, so the
  // columns they assign are collected here too.
  if (db->collecting_ && action == SQLITE_UPDATE && a != nullptr && b != nullptr)
    db->preparing_[a].insert(b);
  return SQLITE_OK;
}

void Database::updateHook(void* self, int op, const char*, const char* table,
                          long long rowid) {
  auto* db = static_cast<Database*>(self);
  // Leaves early, since this runs once for each changed row.
  if (db->observers_ == nullptr || db->observers_->empty()) return;
  DatabaseEventFilter filter;
  filter.table = table;
  switch (op) {
    case SQLITE_INSERT: filter.kind = DatabaseEventKind::insert; break;
    case SQLITE_DELETE: filter.kind = DatabaseEventKind::remove; break;
    default: {
      filter.kind = DatabaseEventKind::update;
      if (db->running_ != nullptr) {
        // The filter borrows a pointer into the running statement's record, which is valid only
        // during this call, so observers must not keep it.
        auto found = db->running_->find(table);
        // A table changed by the statement but absent from its authorizer
        // record was changed by a foreign-key action: columns unknown.
        if (found != db->running_->end()) filter.columns = &found->second;
      }
    }
  }
  const DatabaseEvent event{filter.kind, filter.table, rowid};
  // The filter, which knows the columns, decides who is told. The event itself carries only the
  // kind, table and row id.
  for (const auto& observer : *db->observers_)
    if (observer->observes(filter)) observer->databaseDidChange(event);
}

namespace {

// Copies the value out, because SQLite owns it and it does not outlast the hook. A missing value
// and SQL NULL both become null.
SqlValue sqlValueOf(sqlite3_value* value) {
  if (value == nullptr) return nullptr;
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_value_int64(value));
    case SQLITE_FLOAT: return sqlite3_value_double(value);
    case SQLITE_TEXT:
      return std::string(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                         static_cast<std::size_t>(sqlite3_value_bytes(value)));
    case SQLITE_BLOB: {
      const void* bytes = sqlite3_value_blob(value);
      const auto n = static_cast<std::size_t>(sqlite3_value_bytes(value));
      // SQLite returns a null pointer for a zero-length blob, so the empty case never touches it
      // and still stays a blob rather than becoming NULL.
      return SqlBlob{n ? std::string(static_cast<const char*>(bytes), n) : std::string()};
    }
    default: return nullptr;
  }
}

// Fetches column values on demand, so an observer pays only for those it reads. SQLite allows
// these calls only inside the preupdate callback, so the object must not be kept after it.
class PreupdateRow final : public RowChange {
 public:
  explicit PreupdateRow(sqlite3* db) : db_(db) {}
  int columnCount() const override { return sqlite3_preupdate_count(db_); }
  SqlValue oldValue(int column) const override {
    sqlite3_value* v = nullptr;
    // An inserted row has no old values, and SQLite treats asking for them as an error. newValue
    // does the same for deleted rows.
    if (kind == DatabaseEventKind::insert || sqlite3_preupdate_old(db_, column, &v) != SQLITE_OK)
      return nullptr;
    return sqlValueOf(v);
  }
  SqlValue newValue(int column) const override {
    sqlite3_value* v = nullptr;
    if (kind == DatabaseEventKind::remove || sqlite3_preupdate_new(db_, column, &v) != SQLITE_OK)
      return nullptr;
    return sqlValueOf(v);
  }

 private:
  sqlite3* db_;
};

}  // namespace

void Database::preupdateHook(void* self, sqlite3* handle, int op, const char* schema,
                             const char* table, long long oldRowID, long long newRowID) {
  auto* db = static_cast<Database*>(self);
  if (db->observers_ == nullptr || db->observers_->empty()) return;
  // Changes to temporary or attached databases are not passed on.
  if (schema == nullptr || std::string_view(schema) != "main") return;
  PreupdateRow row(handle);
  row.kind = op == SQLITE_INSERT   ? DatabaseEventKind::insert
             : op == SQLITE_DELETE ? DatabaseEventKind::remove
                                   : DatabaseEventKind::update;
  row.table = table;
  row.oldRowID = oldRowID;
  row.newRowID = newRowID;
  // Runs before the row is changed, so observers can compare old and new values. The table is
  // offered first, and observers that decline it are skipped.
  for (const auto& observer : *db->observers_)
    if (observer->observesRowValues(row.table)) observer->databaseWillChangeRow(row);
}

}  // namespace zelto
