#pragma once
// An archive's table held flat, for callers that walk tables of millions of records (orvpack's
// list and verify): per entry three words and its name's bytes, where a table of ArchiveEntry
// elements costs several blocks per entry, about twenty times the table's size.
#include <cstdint>

#include "archive/ArchiveFormat.h"
#include "archive/EngineCause.h"
#include "core/Result.h"

namespace ORV2 {

class Stream;

class EntryTable : private RecordSink {
 public:
  EntryTable() = default;
  ~EntryTable();
  EntryTable(const EntryTable&) = delete;
  EntryTable& operator=(const EntryTable&) = delete;

  // Reads the header and the records from the file's start, with ReadArchiveTable's rules and
  // verdicts: a count beyond the file stops where the file ends, a record cut short by the end
  // still makes an entry (its missing fields read as zeros), a name ends at its first zero byte.
  Result Read(Stream* file, ArchiveTable* table, EngineCause* cause);

  uint32_t Count() const { return m_count; }
  const char* Name(uint32_t index) const { return m_names + m_nameAt[index]; }
  uint32_t Offset(uint32_t index) const { return m_places[2 * index]; }
  uint32_t Size(uint32_t index) const { return m_places[2 * index + 1]; }
  // Each entry's offset and size, one after the other (FrameMap::Build takes them so).
  const uint32_t* Places() const { return m_places; }

 private:
  void Clear();
  // Adds a record's entry; false, leaving the table as it was, when out of memory.
  bool Take(const char* name, uint32_t nameLength, uint32_t offset, uint32_t size) override;

  char* m_names = nullptr;
  uint32_t m_namesUsed = 0;
  uint32_t m_namesCapacity = 0;
  uint32_t* m_nameAt = nullptr;
  uint32_t* m_places = nullptr;
  uint32_t m_count = 0;
  uint32_t m_capacity = 0;
};

}  // namespace ORV2
