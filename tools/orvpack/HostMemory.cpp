#include "HostMemory.h"

#if defined(__GLIBC__) || defined(__linux__)
#include <malloc.h>
#endif

namespace OrvPack {

void KeepLargeBlocksOutOfTheHeap() {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  // Setting the thresholds turns glibc's dynamic adjustment of them off. Blocks of a megabyte and
  // more (an entry's contents) are mapped; smaller ones (zlib's state, a quarter megabyte per
  // call) stay in the heap, which keeps a few megabytes at its top rather than giving them back
  // and faulting them in again for every file.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
#endif
  // Windows' heap already maps large blocks of its own.
}

}  // namespace OrvPack
