#pragma once
#include <cstdint>

namespace OrvPack {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// Header words for a new archive; the archive's own defaults when not given.
struct CreateOptions {
  bool hasVersion = false;
  uint16_t version = 0;
  bool hasRevision = false;
  uint16_t revision = 0;
  // Files compressed at once (0: one per processor).
  unsigned threads = 0;
  // Compress with libdeflate at its strongest level (create --best).
  bool best = false;
  // LZMA frames (create --lzma).
  bool lzma = false;
};

// Each command takes host paths as typed, reports its failures on standard error and gives the
// exit status. They run on a thread whose framework is started.
int Create(const char* archive, const char* folder, const CreateOptions& options);
int List(const char* archive);
int Extract(const char* archive, const char* destination, const char* prefix);
int Cat(const char* archive, const char* name);
int Verify(const char* archive);

// "orvpack: SUBJECT: CAUSE" on standard error, the subject shown as ShownName shows names.
void Report(const char* subject, const char* cause);

}  // namespace OrvPack
