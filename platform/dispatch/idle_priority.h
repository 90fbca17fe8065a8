// platform/dispatch/idle_priority.h: work that runs only when nothing else wants the machine.
//
// A thread that calls `lowerCallingThreadToIdle` is scheduled only on a
// processor no other thread of the system wants (the kernel's idle class)
// and its disk reads and writes wait for everyone else's. Maintenance that
// may take seconds on a large catalog (a backup and its check) runs so,
// so that it never takes a core or the disk from what the user is doing.
#pragma once

namespace zelto {

/// Moves the calling thread to the idle scheduling and I/O classes; false
/// when the system refused either (the thread then runs as before).
bool lowerCallingThreadToIdle() noexcept;

}  // namespace zelto
