/*
 * Sets glibc's malloc thresholds through a function-local static, so later calls skip mallopt, and
 * trims on request.
 */
#include "platform/core/warm_memory.h"

#include <malloc.h>

namespace zelto {

void keepFreedMemoryWarm() {
  static const bool tuned = [] {
    return mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1;
  }();
  (void)tuned;
}

void giveFreedMemoryBack() { malloc_trim(0); }

}  // namespace zelto
