// telemetry/stack_frames.h: code addresses as binary base name and offset.
//
// Diagnostics never carry paths, user names, registers or memory: a frame
// is the base name of the binary that holds the address, the binary's GNU
// build ID (hex; empty when it has none) and the offset from its load
// address. `ModuleTable::refresh` records the loaded binaries once; the
// lookup that follows reads only that fixed table, so a signal handler
// may call it.
//
// The call stack JSON of a report:
//   {"frames":[{"binary":"zelto","build_id":"3f…","offset":4660}, …]}
// innermost frame first.
//
// Example:
//   ModuleTable::refresh();
//   void* pcs[64]; int n = backtrace(pcs, 64);
//   std::string json = callStackJSON(resolveFrames(pcs, n));
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelto {

/// The most frames a captured stack keeps (a crash's or a hang's), innermost
/// first.
inline constexpr int kMaxStackFrames = 64;

struct StackFrame {
  std::string binary;   // base name only
  std::string buildID;  // lower-case hex
  std::uint64_t offset = 0;
  bool operator==(const StackFrame&) const = default;
};

namespace ModuleTable {
/// Records the binaries loaded now (at most 512).
void refresh();
/// The binary holding `address`: its base name, build ID and the offset.
/// False when no recorded binary holds it. Async-signal-safe.
bool locate(std::uintptr_t address, const char** binary, const char** buildID, std::uint64_t* offset) noexcept;
}  // namespace ModuleTable

std::vector<StackFrame> resolveFrames(void* const* addresses, int count);
std::string callStackJSON(const std::vector<StackFrame>& frames);

}  // namespace zelto
