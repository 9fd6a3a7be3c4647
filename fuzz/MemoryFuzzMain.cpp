// The libFuzzer entry of the in-memory target: every input the fuzzer makes is one archive file,
// read whole from memory.
#include <cstddef>
#include <cstdint>

#include "MemoryFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ORV2Fuzz::RunMemoryInput(data, size);
  return 0;
}
