// platform/core/process_facts.h: what the kernel tells of a process of
// this machine, by its id (read from /proc).
//
// Each look is one reading of /proc and may be out of date at once: a
// process may end, and its id be given to another, right after. Callers
// that decide on an id's owner compare its start with when the id was
// written (processStart), so that a reused id is not taken for the writer.
//
// Example:
//   if (processIsGone(pid) || processHasEnded(pid)) takeOver();
#pragma once

#include <optional>
#include <string>

#include "platform/core/dates.h"

namespace zelto {

/// True when no process has id `pid` (the kernel says so; a process of
/// another user counts as there).
bool processIsGone(long long pid);

/// True when process `pid` has ended though it is still listed: its main
/// thread ended (a zombie whose other threads the kernel still holds), or
/// it was killed and waits only for the kernel to let it go. False for an
/// id that names no process.
bool processHasEnded(long long pid);

/// When process `pid` started (to the kernel's tick, the boot time to the
/// second), or nullopt when it cannot be read.
std::optional<TimePoint> processStart(long long pid);

/// The name of the program process `pid` runs (its executable's file
/// name), or nullopt when it cannot be read (a process of another user).
std::optional<std::string> processProgramName(long long pid);

}  // namespace zelto
