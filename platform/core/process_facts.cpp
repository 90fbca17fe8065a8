#include "platform/core/process_facts.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace zelto {

namespace {

std::string procPath(long long pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fields of /proc/PID/stat after the name, which is in parentheses
// and may hold any byte: the state (field 3) first.
std::optional<std::string> statAfterName(long long pid) {
  const auto stat = readWhole(procPath(pid, "stat"));
  if (!stat) return std::nullopt;
  const auto close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return std::nullopt;
  return stat->substr(close + 2);
}

}  // namespace

bool processIsGone(long long pid) {
  if (pid <= 0 || pid != static_cast<pid_t>(pid)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool processHasEnded(long long pid) {
  if (pid <= 0) return false;
  const auto fields = statAfterName(pid);
  if (!fields) return false;  // gone is not ended: processIsGone tells that
  const char state = fields->front();
  if (state == 'Z' || state == 'X') return true;
  // Killed, its main thread still held by the kernel: SIGKILL is pending.
  std::ifstream status(procPath(pid, "status"));
  constexpr unsigned long long kKill = 1ULL << (SIGKILL - 1);
  for (std::string field; std::getline(status, field);) {
    if (field.rfind("SigPnd:", 0) != 0 && field.rfind("ShdPnd:", 0) != 0) continue;
    try {
      if (std::stoull(field.substr(7), nullptr, 16) & kKill) return true;
    } catch (const std::exception&) {
      // A field that does not read as a mask says nothing of a kill.
    }
  }
  return false;
}

std::optional<TimePoint> processStart(long long pid) {
  if (pid <= 0) return std::nullopt;
  const auto fields = statAfterName(pid);
  const auto procStat = readWhole("/proc/stat");
  if (!fields || !procStat) return std::nullopt;
  std::istringstream in(*fields);
  std::string field;
  // The state is field 3, the start (in ticks since boot) field 22.
  for (int i = 3; i <= 22; ++i) {
    if (!(in >> field)) return std::nullopt;
  }
  const std::size_t b = procStat->find("\nbtime ");
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (b == std::string::npos || hz <= 0) return std::nullopt;
  try {
    const long long ticks = std::stoll(field);
    const long long boot = std::stoll(procStat->substr(b + 7));
    const auto since = std::chrono::duration<double>(static_cast<double>(ticks) / static_cast<double>(hz));
    return TimePoint(std::chrono::seconds(boot)) + std::chrono::duration_cast<TimePoint::duration>(since);
  } catch (const std::exception&) {
    return std::nullopt;  // not numbers: nothing to tell
  }
}

std::optional<std::string> processProgramName(long long pid) {
  if (pid <= 0) return std::nullopt;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink(procPath(pid, "exe"), ec);
  if (ec) return std::nullopt;
  std::string name = exe.filename().string();
  // An executable replaced while it runs (an update) is named so.
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
  return name;
}

}  // namespace zelto
