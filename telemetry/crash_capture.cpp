// telemetry/crash_capture.cpp
#include "telemetry/crash_capture.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "telemetry/stack_frames.h"

namespace zelto {
namespace {

// Records a fatal signal as a small text file and turns the files left by earlier processes into
// diagnostic payloads. enable() does the costly work ahead of time: it opens the file, copies the
// version, refreshes the module table and installs the handlers. onCrash() then only formats into
// a static buffer and writes it out, after which the signal takes its default action. A later
// process calls collect(), which parses and deletes the records. The line format is shared by
// onCrash() and parseRecord(), so change both together.
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Guards installed, recordPath and previous. The handler never takes it, since the interrupted
// thread might be holding it.
std::mutex enableMutex;
// Whoever exchanges this for -1 owns the descriptor and must close it, so the handler and
// disable() cannot both do so.
std::atomic<int> recordFD{-1};
std::filesystem::path recordPath;
char versionText[64] = {};
struct sigaction previous[std::size(crashSignals)];
bool installed = false;
// A separate stack lets the handler run even when the crash was a stack overflow.
alignas(16) char alternateStack[64 * 1024];

// A fixed buffer the handler formats into: no allocation, no locale.
struct Writer {
  char buffer[8192];
  std::size_t size = 0;
  // Text beyond the buffer is dropped, so an overlong record is cut short rather than overrun.
  void text(const char* s) {
    while (*s != '\0' && size < sizeof buffer) buffer[size++] = *s++;
  }
  void decimal(long long v) {
    char digits[24];
    int n = 0;
    const bool negative = v < 0;
    // Negating in unsigned arithmetic also handles the most negative value, whose magnitude does
    // not fit in a long long.
    unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // Digits come out lowest first, 407 as 7, 0, 4, and are copied in reverse; do-while makes zero
    // print as "0".
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (negative) text("-");
    while (n > 0 && size < sizeof buffer) buffer[size++] = digits[--n];
  }
  void hex(unsigned long long u) {
    static constexpr char h[] = "0123456789abcdef";
    char digits[20];
    int n = 0;
    do {
      digits[n++] = h[u & 15];
      u >>= 4;
    } while (u != 0);
    text("0x");
    while (n > 0 && size < sizeof buffer) buffer[size++] = digits[--n];
  }
};

Writer crashWriter;

void onCrash(int sig, siginfo_t* info, void*) {
  // The first crash takes the descriptor; a second signal arriving meanwhile sees -1 and goes
  // straight to the default action.
  const int fd = recordFD.exchange(-1);
  if (fd >= 0) {
    Writer& w = crashWriter;
    w.size = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    w.text("zelto-crash 1\ntime ");
    w.decimal(now.tv_sec);
    w.text("\nsignal ");
    w.decimal(sig);
    w.text("\ncode ");
    w.decimal(info ? info->si_code : 0);
    w.text("\nversion ");
    w.text(versionText);
    w.text("\n");
    void* frames[kMaxStackFrames];
    const int n = backtrace(frames, kMaxStackFrames);
    for (int i = 0; i < n; ++i) {
      const char* binary = "?";
      const char* buildID = "";
      std::uint64_t offset = 0;
      ModuleTable::locate(reinterpret_cast<std::uintptr_t>(frames[i]), &binary, &buildID, &offset);
      w.text("frame ");
      w.text(binary);
      w.text(" ");
      // The dash keeps the field count fixed, because parseRecord() splits on whitespace and would
      // otherwise read the offset as the build ID.
      w.text(buildID[0] != '\0' ? buildID : "-");
      w.text(" ");
      w.hex(offset);
      w.text("\n");
    }
    w.text("end\n");
    std::size_t done = 0;
    while (done < w.size) {
      // write() may accept only part of the data, hence the loop; an error ends it and leaves a
      // partial record.
      const ssize_t k = write(fd, w.buffer + done, w.size - done);
      if (k <= 0) break;
      done += static_cast<std::size_t>(k);
    }
    close(fd);
  }
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  // Restoring the default first is what makes the raise below end the process instead of
  // re-entering this handler.
  sigaction(sig, &fallback, nullptr);
  raise(sig);  // delivered with the default action once the handler returns
}

std::string recordName(pid_t pid) { return "crash-" + std::to_string(pid) + ".record"; }

std::optional<pid_t> pidOfRecord(const std::string& name) {
  if (!name.starts_with("crash-") || !name.ends_with(".record")) return std::nullopt;
  try {
    // 13 is the prefix's 6 characters plus the suffix's 7: "crash-412.record" has 16, leaving
    // "412". An empty or non-numeric middle makes stol throw.
    return static_cast<pid_t>(std::stol(name.substr(6, name.size() - 13)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<DiagnosticPayload> parseRecord(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != "zelto-crash 1") return std::nullopt;
  CrashDiagnostic crash;
  std::vector<StackFrame> frames;
  long long seconds = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "time") {
      fields >> seconds;
    } else if (key == "signal") {
      std::int64_t v = 0;
      if (fields >> v) crash.signal = v;
    } else if (key == "code") {
      std::int64_t v = 0;
      if (fields >> v) crash.exceptionCode = v;
    } else if (key == "version") {
      // Takes the rest of the line, so a version containing spaces survives.
      std::getline(fields >> std::ws, crash.applicationVersion);
    } else if (key == "frame") {
      StackFrame f;
      std::string offset;
      fields >> f.binary >> f.buildID >> offset;
      if (f.buildID == "-") f.buildID.clear();
      try {
        f.offset = std::stoull(offset, nullptr, 16);
      } catch (const std::exception&) {
        // A frame with an unreadable offset, as in a truncated record, is dropped and the others
        // are kept.
        continue;
      }
      frames.push_back(std::move(f));
    }
  }
  // The signal is the one required field; a record cut off after it still yields a payload.
  if (!crash.signal) return std::nullopt;
  std::ostringstream reason;
  // Written in hexadecimal, so signal 11 reads "Code 0xb".
  reason << "Namespace SIGNAL, Code 0x" << std::hex << *crash.signal;
  crash.terminationReason = reason.str();
  crash.callStackTree = callStackJSON(frames);
  DiagnosticPayload payload;
  payload.timeStampEnd = TimePoint(std::chrono::seconds(seconds));
  payload.crashDiagnostics.push_back(std::move(crash));
  return payload;
}

}  // namespace

bool CrashCapture::enable(const std::filesystem::path& folder, std::string_view appVersion) {
  std::lock_guard lock(enableMutex);
  // A repeated call succeeds but ignores its folder and version.
  if (installed) return true;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  recordPath = folder / recordName(getpid());
  // Opened now so the handler needs no path or open call; the file stays empty unless a crash
  // fills it.
  const int fd = open(recordPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Cut to 63 bytes to leave room for the terminator copied below.
  const std::string version(appVersion.substr(0, sizeof versionText - 1));
  std::memcpy(versionText, version.c_str(), version.size() + 1);
  ModuleTable::refresh();
  void* warm[1];
  (void)backtrace(warm, 1);  // loads the unwinder now, not inside the handler

  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action{};
  action.sa_sigaction = onCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(crashSignals); ++i) sigaction(crashSignals[i], &action, &previous[i]);
  // Published last, once everything the handler reads is ready; a crash before this point leaves
  // the file empty.
  recordFD.store(fd);
  installed = true;
  return true;
}

void CrashCapture::disable() {
  std::lock_guard lock(enableMutex);
  if (!installed) return;
  // The old handlers go back before the descriptor is closed, so new crashes no longer reach
  // onCrash().
  for (std::size_t i = 0; i < std::size(crashSignals); ++i) sigaction(crashSignals[i], &previous[i], nullptr);
  const int fd = recordFD.exchange(-1);
  if (fd >= 0) close(fd);
  std::error_code ec;
  std::filesystem::remove(recordPath, ec);
  installed = false;
}

std::vector<DiagnosticPayload> CrashCapture::collect(const std::filesystem::path& folder) {
  std::vector<std::pair<std::filesystem::path, DiagnosticPayload>> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const auto pid = pidOfRecord(name);
    // This process's own record may still be open for its handler, so it is left alone.
    if (!pid || *pid == getpid()) continue;
    std::error_code sizeError;
    if (entry.file_size(sizeError) == 0 && !sizeError) {
      // An empty record means its process is still running or ended without a recorded crash.
      // Signal 0 only probes: ESRCH says the process is gone, so the file can go too.
      if (kill(*pid, 0) != 0 && errno == ESRCH) std::filesystem::remove(entry.path(), sizeError);
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (auto payload = parseRecord(text.str())) found.emplace_back(entry.path(), std::move(*payload));
    // Removed whether or not it parsed, so a record is not reported twice and a malformed one does
    // not linger.
    std::filesystem::remove(entry.path(), sizeError);
  }
  // Directory order is unspecified, so the payloads are sorted oldest first.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.second.timeStampEnd < b.second.timeStampEnd; });
  std::vector<DiagnosticPayload> out;
  for (auto& [path, payload] : found) out.push_back(std::move(payload));
  return out;
}

}  // namespace zelto
