// The libFuzzer entry: every input the fuzzer makes is one archive file.
#include <cstddef>
#include <cstdint>

#include "ArchiveFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ORV2Fuzz::RunArchiveInput(data, size);
  return 0;
}
