#pragma once

namespace OrvPack {

// Makes the C runtime give every large block its own mapping, returned to the system when freed.
// create and extract hold one entry's contents (and its compressed form) at a time; glibc's heap
// otherwise raises its mapping threshold after the first large block is freed and keeps later
// ones in the heap, so the peak grows by freed blocks it never hands back.
void KeepLargeBlocksOutOfTheHeap();

}  // namespace OrvPack
