#pragma once
// Writes a new archive from files, compressing them on several threads.
#include <cstdint>
#include <string>
#include <vector>

#include "SourceFiles.h"

namespace ORV2 {
class EngineProgress;
}

namespace OrvPack {

struct PackSettings {
  uint16_t version = 0x0100;
  uint16_t revision = 0x005C;
  // Files compressed at once, each on its own thread (1: all on the calling thread).
  unsigned threads = 1;
  // Each file compressed with libdeflate at its strongest level (only where BestCompressionBuiltIn()).
  bool best = false;
  // Each file in an LZMA frame (stored where that is not smaller); with best, the smaller of the
  // LZMA and the libdeflate frame.
  bool lzma = false;
};

// Why writing failed: the cause, and the file it lies in (a framework path; empty for the archive).
struct PackFailure {
  std::string path;
  const char* cause = nullptr;
};

// Writes the archive of files (below folder, a framework path ending with a backslash) to a new
// file at archivePath. Each file is compressed whole with compress2 at level 9, as the Archive
// element does (with settings.best, by libdeflate; with settings.lzma, by the LZMA SDK's encoder:
// see FrameCompressor.h), and the frames follow the table in the order of files, so the bytes do
// not depend on the number of threads: without best and lzma they are the bytes the Archive
// element writes for the same files.
// At most settings.threads files are compressed at once, each held with its compressed form;
// frames already compressed wait for their turn up to a few MB. On failure the file may hold part
// of an archive; the caller removes it.
bool WritePack(const std::string& archivePath, const std::string& folder, const std::vector<SourceFile>& files,
               const PackSettings& settings, ORV2::EngineProgress* progress, PackFailure* failure);

// The number of threads create uses when not told: the number of processors.
unsigned DefaultPackThreads();

}  // namespace OrvPack
