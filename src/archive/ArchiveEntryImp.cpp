#include "archive/ArchiveEntryImp.h"

#include "core/Core.h"
#include "stream/Stream.h"
#include "text/String.h"

namespace ORV2 {

namespace {

// Reads a little-endian 32-bit number; the target is changed only when all four bytes came.
bool ReadWord(Stream* stream, uint32_t* target) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  if (stream->ReadBytes(bytes, 4) != 4) return false;
  *target = bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
  return true;
}

bool WriteWord(Stream* stream, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return stream->WriteBytes(bytes, 4) == 4;
}

}  // namespace

Result ArchiveEntryImp::Destroy() {
  SetName(nullptr);
  return ElementBase<ArchiveEntry>::Destroy();
}

void* ArchiveEntryImp::QueryInterface(uint32_t interfaceId) {
  return interfaceId == InterfaceIO ? static_cast<IO*>(this) : nullptr;
}

const char* ArchiveEntryImp::GetName() { return m_name ? m_name->GetText() : nullptr; }

Result ArchiveEntryImp::SetName(const char* text) {
  if (text == nullptr) {
    m_name.Clear();
    return ResultOk;
  }
  if (!m_name) {
    m_name.Set(CreateElement<String>(GetCore()));
    if (!m_name) return ResultOk;
  }
  m_name->SetText(text);
  return ResultOk;
}

Result ArchiveEntryImp::SetOffset(uint32_t offset) {
  m_offset = offset;
  return ResultOk;
}

Result ArchiveEntryImp::SetSize(uint32_t size) {
  m_size = size;
  return ResultOk;
}

Result ArchiveEntryImp::ReadFrom(Stream* stream, int32_t) {
  if (stream == nullptr) return ResultFailed;
  if (!m_name) SetName("");
  IO* nameIO = QueryInterfaceOf<IO>(m_name.Get());
  if (nameIO == nullptr) return ResultFailed;  // no String could be made: nothing read
  Result nameResult = nameIO->ReadFrom(stream, 0);
  // The numbers are read even when the name could not be kept, so the stream ends up after the
  // record either way.
  bool complete = ReadWord(stream, &m_offset);
  complete = complete && ReadWord(stream, &m_size);
  int32_t status = stream->GetStatus();
  if (status != 0) return status;
  // A name that could not be kept (its block could not be had) fails the read like any other.
  if (nameResult != ResultOk) return ResultFailed;
  // A stream whose status stays good at its end (a MemoryStream) must not make a cut record
  // look whole.
  return complete ? ResultOk : ResultFailed;
}

int32_t ArchiveEntryImp::WriteTo(Stream* stream, int32_t) {
  if (stream == nullptr) return ResultFailed;
  if (!m_name) SetName("");
  IO* nameIO = QueryInterfaceOf<IO>(m_name.Get());
  if (nameIO == nullptr) return ResultFailed;  // a record without its name would be unreadable
  int32_t nameResult = nameIO->WriteTo(stream, 0);
  if (nameResult != 0) return nameResult;
  bool complete = WriteWord(stream, m_offset) && WriteWord(stream, m_size);
  int32_t status = stream->GetStatus();
  if (status != 0) return status;
  return complete ? ResultOk : ResultFailed;
}

}  // namespace ORV2
