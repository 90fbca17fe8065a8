// catalog/db/file_answers.cpp: SQLite's default file layer, each call noted
// as it returns.
#include "catalog/db/file_answers.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace zelto {

namespace {

// Wraps SQLite's default file layer in one registered under its own name, and stamps the calling
// thread's `FileAnswers` as forwarded file calls return. The first `vfsName()` finds the default
// layer, stores it in `inner` and registers the wrapper, so it must run before a connection names
// that layer. `openFile` then puts the inner file behind a `NotedFile` and picks the method table
// that fits it; later reads, writes and locks pass through `forward`. A guard object in each noted
// call stamps the time, and the thread-local `noting`, set by `Noted`, decides where it goes.
thread_local FileAnswers* noting = nullptr;

sqlite3_vfs* inner = nullptr;  // the default layer, wrapped

// A file of the wrapping layer: the inner layer's file follows it.
struct NotedFile {
  // Must stay the first member: SQLite only knows this `sqlite3_file*`, and `of` casts it straight
  // to the whole struct.
  sqlite3_file base;
  // `this + 1` is the first byte past this struct, room that `szOsFile` in `registered` reserves
  // for the inner file.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

NotedFile* of(sqlite3_file* file) { return reinterpret_cast<NotedFile*>(file); }

// Notes an answer as the call it stands in returns.
struct NotedOnReturn {
  NotedOnReturn() = default;
  NotedOnReturn(const NotedOnReturn&) = delete;
  NotedOnReturn& operator=(const NotedOnReturn&) = delete;
  // Runs whatever the call's result, so an error code counts as an answer too; a call that never
  // returns leaves the old time standing.
  ~NotedOnReturn() { FileAnswers::noteAnswer(); }
};

// Calls `method` of the inner file with `args`, and notes that it returned.
template <auto Method, typename... Args>
auto forward(sqlite3_file* file, Args... args) {
  sqlite3_file* real = of(file)->real();
  // Declared before the call, so it is destroyed only once the return expression has been
  // evaluated, that is, after the inner method came back.
  const NotedOnReturn noted;
  return (real->pMethods->*Method)(real, args...);
}

int closeFile(sqlite3_file* file) {
  const int rc = forward<&sqlite3_io_methods::xClose>(file);
  // A null `pMethods` is SQLite's mark of a file that is not open.
  file->pMethods = nullptr;
  return rc;
}

constexpr sqlite3_io_methods methodsOfVersion(int version) {
  // Zeroed first, so the methods a lower version lacks stay null.
  sqlite3_io_methods m{};
  m.iVersion = version;
  m.xClose = closeFile;
  m.xRead = forward<&sqlite3_io_methods::xRead, void*, int, sqlite3_int64>;
  m.xWrite = forward<&sqlite3_io_methods::xWrite, const void*, int, sqlite3_int64>;
  m.xTruncate = forward<&sqlite3_io_methods::xTruncate, sqlite3_int64>;
  m.xSync = forward<&sqlite3_io_methods::xSync, int>;
  m.xFileSize = forward<&sqlite3_io_methods::xFileSize, sqlite3_int64*>;
  m.xLock = forward<&sqlite3_io_methods::xLock, int>;
  m.xUnlock = forward<&sqlite3_io_methods::xUnlock, int>;
  m.xCheckReservedLock = forward<&sqlite3_io_methods::xCheckReservedLock, int*>;
  m.xFileControl = forward<&sqlite3_io_methods::xFileControl, int, void*>;
  m.xSectorSize = forward<&sqlite3_io_methods::xSectorSize>;
  m.xDeviceCharacteristics = forward<&sqlite3_io_methods::xDeviceCharacteristics>;
  if (version >= 2) {
    m.xShmMap = forward<&sqlite3_io_methods::xShmMap, int, int, int, void volatile**>;
    m.xShmLock = forward<&sqlite3_io_methods::xShmLock, int, int, int>;
    m.xShmBarrier = forward<&sqlite3_io_methods::xShmBarrier>;
    m.xShmUnmap = forward<&sqlite3_io_methods::xShmUnmap, int>;
  }
  if (version >= 3) {
    m.xFetch = forward<&sqlite3_io_methods::xFetch, sqlite3_int64, int, void**>;
    m.xUnfetch = forward<&sqlite3_io_methods::xUnfetch, sqlite3_int64, void*>;
  }
  return m;
}

// One table for each version the inner files may have, so that SQLite asks
// the wrapped file only for what the inner one has.
constexpr sqlite3_io_methods kMethods[3] = {methodsOfVersion(1), methodsOfVersion(2), methodsOfVersion(3)};

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  NotedFile* noted = of(file);
  // Stays null if the inner open sets no methods, which tells SQLite there is nothing to close.
  file->pMethods = nullptr;
  const NotedOnReturn answered;
  // The inner layer gets itself as first argument, not the wrapper, since it may read fields of
  // its own `sqlite3_vfs`.
  const int rc = inner->xOpen(inner, name, noted->real(), flags, outFlags);
  const sqlite3_io_methods* methods = noted->real()->pMethods;
  // Decided by the inner methods, not by `rc`: SQLite closes a file whose open failed if its
  // methods are set. An inner version of 2 picks `kMethods[1]`; a 4 is clamped to 3 and picks
  // `kMethods[2]`.
  if (methods != nullptr) file->pMethods = &kMethods[std::clamp(methods->iVersion, 1, 3) - 1];
  return rc;
}

int deleteFile(sqlite3_vfs*, const char* name, int syncFolder) {
  const NotedOnReturn noted;
  return inner->xDelete(inner, name, syncFolder);
}

int accessFile(sqlite3_vfs*, const char* name, int flags, int* result) {
  const NotedOnReturn noted;
  return inner->xAccess(inner, name, flags, result);
}

int fullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  const NotedOnReturn noted;
  return inner->xFullPathname(inner, name, size, out);
}

// From here on calls are forwarded without a stamp, so a sleep or a look at the clock does not
// pass for an answer of a file.
void* dlOpen(sqlite3_vfs*, const char* name) { return inner->xDlOpen(inner, name); }
void dlError(sqlite3_vfs*, int size, char* out) { inner->xDlError(inner, size, out); }
void (*dlSym(sqlite3_vfs*, void* library, const char* symbol))(void) { return inner->xDlSym(inner, library, symbol); }
void dlClose(sqlite3_vfs*, void* library) { inner->xDlClose(inner, library); }
int randomness(sqlite3_vfs*, int size, char* out) { return inner->xRandomness(inner, size, out); }
int sleepFor(sqlite3_vfs*, int microseconds) { return inner->xSleep(inner, microseconds); }
int currentTime(sqlite3_vfs*, double* out) { return inner->xCurrentTime(inner, out); }
int lastError(sqlite3_vfs*, int size, char* out) { return inner->xGetLastError(inner, size, out); }
int currentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return inner->xCurrentTimeInt64(inner, out); }

constexpr const char* kName = "zelto-noted";

sqlite3_vfs* registered() {
  // A static's initialiser runs once even when threads race here; if it throws, the next call
  // tries again.
  static sqlite3_vfs* const vfs = [] {
    inner = sqlite3_vfs_find(nullptr);
    // The layer's calls of version 2 are all this one forwards.
    if (inner == nullptr || inner->iVersion < 2) throw std::runtime_error("SQLite has no file layer to open files with");
    // Static because SQLite keeps the pointer after registration.
    static sqlite3_vfs v{};
    v.iVersion = 2;
    // SQLite allocates this many bytes per file, for both structs in a row: with an 8-byte
    // `NotedFile` and an inner size of 120, it is 128.
    v.szOsFile = static_cast<int>(sizeof(NotedFile)) + inner->szOsFile;
    v.mxPathname = inner->mxPathname;
    v.zName = kName;
    v.xOpen = openFile;
    v.xDelete = deleteFile;
    v.xAccess = accessFile;
    v.xFullPathname = fullPathname;
    v.xDlOpen = dlOpen;
    v.xDlError = dlError;
    v.xDlSym = dlSym;
    v.xDlClose = dlClose;
    v.xRandomness = randomness;
    v.xSleep = sleepFor;
    v.xCurrentTime = currentTime;
    v.xGetLastError = lastError;
    v.xCurrentTimeInt64 = currentTimeInt64;
    // The 0 leaves the default layer as it is, so only connections that ask for this name are
    // noted.
    if (sqlite3_vfs_register(&v, 0) != SQLITE_OK) throw std::runtime_error("could not register SQLite's noted file layer");
    return &v;
  }();
  return vfs;
}

}  // namespace

// Remembers the outer `Noted` of this thread, so scopes nest; they must end in reverse order on
// the thread that made them.
FileAnswers::Noted::Noted(FileAnswers& answers) : previous_(noting) { noting = &answers; }

FileAnswers::Noted::~Noted() { noting = previous_; }

void FileAnswers::noteAnswer() {
  if (noting != nullptr) noting->last_.store(Clock::now().time_since_epoch().count());
}

const char* FileAnswers::vfsName() { return registered()->zName; }

}  // namespace zelto
