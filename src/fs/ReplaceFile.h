#pragma once
// Write beside, then replace: a file's new contents go to a new file beside it (NAME.orv-new, or
// the first free numbered name after it), which then takes the file's place in one step. After
// any interruption the file is wholly old or wholly new, and a link or a file with other hard
// links at its name is replaced, never written through.
#include <cstdint>

#include "core/Result.h"
#include "fs/FileCause.h"

namespace ORV2 {

class Stream;
class String;

// Told how many bytes were just written, block by block.
class ByteProgress {
 public:
  virtual void Advance(uint32_t bytes) = 0;

 protected:
  ~ByteProgress() = default;
};

// Told of each leftover of an earlier run beside a target (NAME.orv-new, NAME.orv-newN) that
// stays because something holds it (error: why it could not be deleted); its name is passed over.
class HeldLeftovers {
 public:
  virtual void Held(const char* path, uint32_t error) = 0;

 protected:
  ~HeldLeftovers() = default;
};

struct ReplaceOptions {
  uint32_t blockSize = 1024;
  ByteProgress* progress = nullptr;
  // The new file is flushed to the disk before it takes the target's place, so that after a
  // power cut the target is wholly old or wholly new as after a kill.
  bool flush = false;
  // Told of the leftovers that stay; null: nobody asks.
  HeldLeftovers* held = nullptr;
};

// The name beside target that its new contents are written under: the target's name and
// ".orv-new", numbered (".orv-new1", ...) from attempt 1 on.
bool BesideName(String* beside, const char* target, uint32_t attempt);

// Writes the whole contents (from their position 0 on, GetSize bytes) to a new file beside
// target, whose folder must exist; *beside names it and *attempt tells which of the beside names
// it took. Every leftover of an earlier run beside the target (NAME.orv-new and NAME.orv-newN,
// whatever the number) that nobody holds is deleted first; a held one stays, is told to
// options.held, and its name is passed over: the new file is always one this call made. A target
// that this process could not open for writing now (a running program holds it, it is
// read-only, it is a folder) or that is no file fails as it always has. On failure nothing new
// is left beside the target.
Result WriteBeside(Stream* contents, const char* target, const ReplaceOptions& options, String* beside,
                   uint32_t* attempt, FileCause* cause);

// Moves the file beside over target in one step; on failure the file beside is deleted and the
// target keeps what it held.
Result MoveInPlace(const char* beside, const char* target, FileCause* cause);

}  // namespace ORV2
