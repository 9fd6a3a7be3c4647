#include "HostMemory.h"

#if defined(__GLIBC__) || defined(__linux__)
#include <malloc.h>
#endif

namespace OrvPack {

void KeepLargeBlocksOutOfTheHeap() {
#if defined(M_MMAP_THRESHOLD)
  // Setting the threshold also turns glibc's dynamic adjustment of it off.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  // Windows' heap already maps large blocks of its own.
}

}  // namespace OrvPack
