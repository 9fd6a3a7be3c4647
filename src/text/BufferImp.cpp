#include "text/BufferImp.h"

#include <cstring>

#include "core/Memory.h"
#include "stream/Stream.h"
#include "text/StreamRecord.h"
#include "text/String.h"

namespace ORV2 {

namespace {

// A block for count bytes, or null when it cannot be had. A uint32_t count always fits a
// size_t, on 32-bit builds too.
uint8_t* NewBlock(uint32_t count) { return static_cast<uint8_t*>(Allocate(static_cast<std::size_t>(count))); }

}  // namespace

Result BufferImp::Destroy() {
  Adopt(nullptr, 0);
  return ElementBase<Buffer>::Destroy();
}

void* BufferImp::QueryInterface(uint32_t interfaceId) {
  switch (interfaceId) {
    case InterfaceCrunch: return static_cast<Crunch*>(this);
    case InterfaceIO: return static_cast<IO*>(this);
    default: return nullptr;
  }
}

void BufferImp::Adopt(uint8_t* block, uint32_t count) {
  Free(m_bytes);
  m_bytes = block;
  m_size = count;
}

Result BufferImp::Resize(uint32_t count) {
  if (count == m_size) return ResultOk;
  if (count == 0) {
    Adopt(nullptr, 0);
    return ResultOk;
  }
  uint8_t* block = NewBlock(count);
  if (block == nullptr) return ResultOutOfMemory;
  uint32_t kept = count < m_size ? count : m_size;
  if (kept != 0) std::memcpy(block, m_bytes, kept);
  std::memset(block + kept, 0, count - kept);
  Adopt(block, count);
  return ResultOk;
}

Result BufferImp::SetData(const void* bytes, uint32_t count) {
  if (bytes == nullptr) {
    if (count != 0) return ResultFailed;
    Adopt(nullptr, 0);
    return ResultOk;
  }
  if (count == m_size) {
    // Same size: the block stays; the source may lie inside it.
    if (count != 0) std::memmove(m_bytes, bytes, count);
    return ResultOk;
  }
  if (count == 0) {
    Adopt(nullptr, 0);
    return ResultOk;
  }
  uint8_t* block = NewBlock(count);
  if (block == nullptr) return ResultFailed;
  std::memcpy(block, bytes, count);  // before the old block goes: the source may lie inside it
  Adopt(block, count);
  return ResultOk;
}

Result BufferImp::AppendData(const void* bytes, uint32_t count) {
  if (bytes == nullptr) return count == 0 ? ResultOk : ResultFailed;
  if (count == 0) return ResultOk;
  // The size is a 32-bit count: a sum past it has no storage and must not wrap.
  if (count > UINT32_MAX - m_size) return ResultFailed;
  uint32_t total = m_size + count;
  uint8_t* block = NewBlock(total);
  if (block == nullptr) return ResultFailed;
  // Both copies happen before the old block is freed, so appending the Buffer's own bytes works.
  if (m_size != 0) std::memcpy(block, m_bytes, m_size);
  std::memcpy(block + m_size, bytes, count);
  Adopt(block, total);
  return ResultOk;
}

Result BufferImp::CheckKind(int32_t, int32_t kind) { return kind == TypeString ? ResultOk : ResultWrongKind; }

Result BufferImp::CompareContent(Element* other) {
  if (other == nullptr) return ResultFailed;
  const void* otherBytes = nullptr;
  uint32_t otherSize = 0;
  switch (other->GetType()) {
    case TypeBuffer: {
      Buffer* buffer = static_cast<Buffer*>(other);
      otherBytes = buffer->GetData();
      otherSize = buffer->GetSize();
      break;
    }
    case TypeString: {
      String* text = static_cast<String*>(other);
      otherBytes = text->GetText();
      int32_t length = text->GetLength();
      if (length < 0) return ResultFailed;
      otherSize = static_cast<uint32_t>(length);
      break;
    }
    default:
      return ResultFailed;  // not a kind whose contents are bytes
  }
  if (m_size != otherSize || m_bytes == nullptr || otherBytes == nullptr) return ResultFailed;
  return std::memcmp(m_bytes, otherBytes, m_size) == 0 ? ResultOk : ResultFailed;
}

int32_t BufferImp::WriteTo(Stream* stream, int32_t) {
  if (stream == nullptr) return ResultFailed;
  return WriteRecord(stream, 4, m_bytes, m_size);
}

Result BufferImp::ReadFrom(Stream* stream, int32_t) {
  if (stream == nullptr) return ResultFailed;
  uint32_t n = ReadRecordCount(stream, 4);
  // A count beyond the stream's end is damage: refused whole, before any storage is asked for.
  // What is left is stepped over, as a record that cannot be held is.
  if (!StreamHolds(stream, n)) {
    SkipRecordBytes(stream, n);
    return ResultFailed;
  }
  // The record's count is trusted only as far as storage for it can be had: a count that cannot
  // be held leaves the Buffer as it was and says so.
  Result resized = Resize(n);
  if (resized != ResultOk) {
    SkipRecordBytes(stream, n);
    return resized;
  }
  if (n != 0) stream->ReadBytes(m_bytes, n);
  return ResultOk;
}

}  // namespace ORV2
