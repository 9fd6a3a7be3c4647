#pragma once
// What the archive engine says when something fails, and how it tells its progress: shared by
// every part of the engine (table and frame reading, extraction, adding) and their callers
// (the Archive element, orvpack, the fuzzer).
#include <cstddef>
#include <cstdint>

#include "fs/ReplaceFile.h"

namespace ORV2 {

struct FileCause;

// Why an operation failed, and what the cause lies in: the archive or its entry, the source file
// (adding) or the target file (extracting).
class EngineCause {
 public:
  enum class Subject { Entry, Source, Target };

  // Each gives false, so that a failing path can end with `return cause->Fail(...)`.
  bool Fail(const char* text, Subject subject = Subject::Entry);
  bool FailCount(const char* format, unsigned long first, unsigned long second);
  bool FailSource(const char* text) { return Fail(text, Subject::Source); }
  bool FailTarget(const char* text) { return Fail(text, Subject::Target); }
  // The cause a file operation gave (the target's when it lies there, else the entry's).
  bool Take(const FileCause& cause);

  const char* Text() const { return m_text; }
  bool InSource() const { return m_subject == Subject::Source; }
  bool InTarget() const { return m_subject == Subject::Target; }
  // The Windows error of the file call that failed, 0 when none is the cause.
  uint32_t Error() const { return m_error; }
  // A link found on the target's way: how much of the target's path names it, 0 when none.
  std::size_t LinkLength() const { return m_linkLength; }

 private:
  char m_text[112] = {};
  Subject m_subject = Subject::Entry;
  uint32_t m_error = 0;
  std::size_t m_linkLength = 0;
};

// Told how many bytes were just copied, block by block, and when an entry is written out.
class EngineProgress : public ByteProgress {
 public:
  virtual void EntryDone() {}

 protected:
  ~EngineProgress() = default;
};

}  // namespace ORV2
