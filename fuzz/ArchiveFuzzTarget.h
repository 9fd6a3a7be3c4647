#pragma once
#include <cstddef>
#include <cstdint>

namespace ORV2Fuzz {

// Treats the bytes as an archive file: opens it, walks and reads every entry, and extracts it into
// a temporary folder below the working folder, which is removed again before returning. Aborts,
// with a line on stderr, on a finding that the sanitizers cannot see themselves: a file written
// outside the extraction folder, framework blocks left behind, an entry that reads other than its
// size.
void RunArchiveInput(const uint8_t* data, std::size_t size);

}  // namespace ORV2Fuzz
