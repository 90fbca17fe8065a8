// telemetry/crash_capture.h: crash records written by a signal handler, read at the next start.
//
// While enabled, SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT run a handler
// (on an alternate stack for the enabling thread) that writes one small
// record into a file opened in advance, "crash-<pid>.record" in the
// capture folder ($XDG_STATE_HOME/Zelto/Telemetry), and re-raises the
// signal with its default action. The handler only formats numbers and
// copies fixed texts (async-signal-safe); it never writes a path, a user
// name, a register or memory content.
//
// Record format (text, one field a line):
//   zelto-crash 1
//   time <seconds since 1970>
//   signal <number>
//   code <si_code>
//   version <application version>
//   frame <binary base name> <build id or -> <offset in hex>   (innermost first)
//   end
// `collect` turns each non-empty record into a payload with one crash
// diagnostic (signal and code set, no exception type, termination reason
// "Namespace SIGNAL, Code 0x<signal in hex>") and deletes it; empty
// records of processes that no longer run are deleted too.
//
// Example:
//   CrashCapture::enable(folder, "0.1.0");
//   ...                                   // a crash writes folder/crash-<pid>.record
//   auto payloads = CrashCapture::collect(folder);   // at the next start
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "telemetry/diagnostics_reporter.h"

namespace zelto {

namespace CrashCapture {
/// Installs the handlers and opens this process's record file. False (and
/// nothing installed) when the folder cannot be made or the file opened.
bool enable(const std::filesystem::path& folder, std::string_view appVersion);
/// Restores the previous handlers and removes this process's empty record.
void disable();
/// The records of earlier runs as payloads, oldest first; each is deleted.
std::vector<DiagnosticPayload> collect(const std::filesystem::path& folder);
}  // namespace CrashCapture

}  // namespace zelto
