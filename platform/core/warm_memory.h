// platform/core/warm_memory.h: keeping freed memory for the next allocation.
//
// Browsing allocates and frees megabytes per photo (a LibRaw handle of about
// 750 KB, exiv2's few hundred KiB per read, decoded preview bitmaps of a few
// MB). Under glibc's default thresholds that memory goes back to the kernel
// after each photo and is faulted in again, page by page, for the next one;
// on a virtual machine the faults cost more than decoding and scaling a grid
// tier together (bench/files), and several times an exiv2 parse
// (bench/metadata). The thresholds are set once for the process, to the
// ceiling glibc's own adaptation reaches in a process that handles images:
// blocks under 32 MB come from the heap, and up to 64 MB of free heap stays
// mapped per arena. Larger blocks (full decodes) are still mapped and
// unmapped.
//
// Under memory pressure the freed memory kept so goes back to the kernel at
// once (giveFreedMemoryBack): caches that let go of their bitmaps would
// otherwise still hold the process's pages.
//
// Example:
//   keepFreedMemoryWarm();   // first thing in main; again anywhere: no-op
//   giveFreedMemoryBack();   // after a purge
#pragma once

namespace zelto {

/// Sets the allocator's thresholds described above, once per process.
void keepFreedMemoryWarm();
/// Returns the free memory of every arena of the allocator to the kernel.
void giveFreedMemoryBack();

}  // namespace zelto
