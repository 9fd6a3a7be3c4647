#include "archive/EntryTable.h"

#include <cstring>

#include "archive/ArchiveFormat.h"
#include "core/Memory.h"
#include "core/MemoryBlock.h"
#include "stream/Stream.h"

namespace ORV2 {

namespace {

// Reads the file front to back through one block, so that a record costs no call to the file.
class BlockReader {
 public:
  BlockReader(Stream* file, uint8_t* block, uint32_t size) : m_file(file), m_block(block), m_size(size) {}

  // Copies up to count bytes; fewer only where the file ends.
  uint32_t Read(uint8_t* destination, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
      if (m_at == m_end && !Fill()) break;
      uint32_t n = count - done < m_end - m_at ? count - done : m_end - m_at;
      std::memcpy(destination + done, m_block + m_at, n);
      m_at += n;
      done += n;
    }
    m_position += done;
    return done;
  }
  uint64_t Position() const { return m_position; }

 private:
  bool Fill() {
    m_at = 0;
    m_end = m_file->ReadBytes(m_block, m_size);
    return m_end > 0;
  }

  Stream* m_file;
  uint8_t* m_block;
  uint32_t m_size;
  uint32_t m_at = 0;
  uint32_t m_end = 0;
  uint64_t m_position = 0;
};

constexpr uint32_t kReadBlock = 64 * 1024;

// A new block of twice the old one's elements (at least `least`), the old contents copied.
template <class T>
bool Grow(T** array, uint32_t used, uint32_t* capacity, uint32_t least) {
  uint64_t wanted = *capacity < 1024 ? 1024 : uint64_t{*capacity} * 2;
  if (wanted < least) wanted = least;
  if (wanted > UINT32_MAX) wanted = UINT32_MAX;
  if (wanted < least) return false;
  T* grown = static_cast<T*>(AllocateArray(static_cast<std::size_t>(wanted), sizeof(T)));
  if (grown == nullptr) return false;
  if (used > 0) std::memcpy(grown, *array, std::size_t{used} * sizeof(T));
  Free(*array);
  *array = grown;
  *capacity = static_cast<uint32_t>(wanted);
  return true;
}

}  // namespace

EntryTable::~EntryTable() { Clear(); }

void EntryTable::Clear() {
  Free(m_names);
  Free(m_nameAt);
  Free(m_places);
  m_names = nullptr;
  m_nameAt = nullptr;
  m_places = nullptr;
  m_namesUsed = m_namesCapacity = m_count = m_capacity = 0;
}

bool EntryTable::Append(const uint8_t* name, uint32_t nameLength, uint32_t offset, uint32_t size) {
  if (m_count == m_capacity) {
    // Both arrays grow together; a failure leaves the table as it was.
    uint64_t wanted = m_capacity < 1024 ? 1024 : uint64_t{m_capacity} * 2;
    if (wanted > UINT32_MAX / 2) return false;
    uint32_t* nameAt = static_cast<uint32_t*>(AllocateArray(static_cast<std::size_t>(wanted), sizeof(uint32_t)));
    uint32_t* places = static_cast<uint32_t*>(AllocateArray(static_cast<std::size_t>(wanted), 2 * sizeof(uint32_t)));
    if (nameAt == nullptr || places == nullptr) {
      Free(nameAt);
      Free(places);
      return false;
    }
    if (m_count > 0) {
      std::memcpy(nameAt, m_nameAt, std::size_t{m_count} * sizeof(uint32_t));
      std::memcpy(places, m_places, std::size_t{m_count} * 2 * sizeof(uint32_t));
    }
    Free(m_nameAt);
    Free(m_places);
    m_nameAt = nameAt;
    m_places = places;
    m_capacity = static_cast<uint32_t>(wanted);
  }
  if (uint64_t{m_namesUsed} + nameLength + 1 > m_namesCapacity &&
      !Grow(&m_names, m_namesUsed, &m_namesCapacity, m_namesUsed + nameLength + 1)) {
    return false;
  }
  m_nameAt[m_count] = m_namesUsed;
  std::memcpy(m_names + m_namesUsed, name, nameLength);
  m_names[m_namesUsed + nameLength] = '\0';
  m_namesUsed += nameLength + 1;
  m_places[2 * m_count] = offset;
  m_places[2 * m_count + 1] = size;
  ++m_count;
  return true;
}

Result EntryTable::Read(Stream* file, ArchiveTable* table, EngineCause* cause) {
  Clear();
  *table = ArchiveTable();
  MemoryBlock block(kReadBlock);
  MemoryBlock name(0x10000);
  if (!block || !name) return (cause->Fail("out of memory"), ResultFailed);
  BlockReader reader(file, block.Get(), kReadBlock);
  // Every word is zeroed before it is read, so a file that ends early reads as zeros.
  uint8_t magic[4] = {};
  reader.Read(magic, 4);
  if (std::memcmp(magic, ArchiveMagic, sizeof ArchiveMagic) != 0) return (cause->Fail("not an archive"), ResultFailed);
  if (magic[3] != 0) {
    uint8_t word[4] = {};
    reader.Read(word, 4);
    table->version = static_cast<uint16_t>((word[0] << 8) | word[1]);
    table->revision = static_cast<uint16_t>((word[2] << 8) | word[3]);
  }
  uint8_t head[ArchiveTableHeadSize] = {};
  reader.Read(head, sizeof head);
  if (std::memcmp(head, ArchiveTableTag, sizeof ArchiveTableTag) != 0) {
    return (cause->Fail("not an archive"), ResultFailed);
  }
  int32_t count = static_cast<int32_t>(LoadLE32(head + 8));
  if (count <= 0) return ResultOk;
  table->declared = static_cast<uint32_t>(count);
  uint32_t fileSize = 0;
  if (file->GetSize(&fileSize) != ResultOk) return (cause->Fail("cannot be read"), ResultFailed);
  for (int32_t i = 0; i < count; ++i) {
    // The count is not trusted: reading stops where the file ends.
    if (reader.Position() >= fileSize) break;
    uint8_t length[2] = {};
    reader.Read(length, 2);
    uint32_t recorded = length[0] | (uint32_t{length[1]} << 8);
    uint8_t* text = name.Get();
    std::memset(text, 0, recorded);
    // A name cut short by the end of the file is damage and gives no name, as the element table's
    // String refuses such a record.
    bool wholeName = reader.Read(text, recorded) == recorded;
    uint8_t words[8] = {};
    uint32_t got = reader.Read(words, 8);
    uint32_t offset = got >= 4 ? LoadLE32(words) : 0;
    uint32_t size = got == 8 ? LoadLE32(words + 4) : 0;
    uint32_t nameLength = 0;
    while (wholeName && nameLength < recorded && text[nameLength] != 0) ++nameLength;
    if (!Append(text, nameLength, offset, size)) return (cause->Fail("out of memory"), ResultFailed);
    ++table->read;
  }
  return ResultOk;
}

}  // namespace ORV2
