#include "text/StringImp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/Core.h"
#include "core/ElementRef.h"
#include "stream/Stream.h"
#include "text/StreamRecord.h"

namespace ORV2 {

namespace {

// A copy of `length` bytes of text followed by a NUL, or null when storage runs out.
char* CopyText(const char* text, std::size_t length) {
  if (length == SIZE_MAX) return nullptr;
  char* block = static_cast<char*>(Allocate(length + 1));
  if (block == nullptr) return nullptr;
  if (length != 0) std::memcpy(block, text, length);
  block[length] = '\0';
  return block;
}

}  // namespace

Result StringImp::Destroy() {
  Free(m_text);
  m_text = nullptr;
  return ElementBase<String>::Destroy();
}

void* StringImp::QueryInterface(uint32_t interfaceId) {
  switch (interfaceId) {
    case Crunch::InterfaceId: return static_cast<Crunch*>(this);
    case IO::InterfaceId: return static_cast<IO*>(this);
    default: return nullptr;
  }
}

void StringImp::Adopt(char* block) {
  Free(m_text);
  m_text = block;
}

Result StringImp::SetText(const char* text) {
  if (text == nullptr) text = "";
  // The copy is made before the old buffer goes, so a String may be set from its own text.
  char* block = CopyText(text, std::strlen(text));
  if (block == nullptr) return ResultOutOfMemory;
  Adopt(block);
  return ResultOk;
}

Result StringImp::AppendText(const char* text) {
  if (text == nullptr) text = "";
  std::size_t current = m_text == nullptr ? 0 : std::strlen(m_text);
  std::size_t added = std::strlen(text);
  if (added >= SIZE_MAX - current) return ResultOutOfMemory;
  char* block = static_cast<char*>(Allocate(current + added + 1));
  if (block == nullptr) return ResultOutOfMemory;
  if (current != 0) std::memcpy(block, m_text, current);
  // `text` may lie inside the old buffer: it is still alive here.
  std::memcpy(block + current, text, added + 1);
  Adopt(block);
  return ResultOk;
}

int32_t StringImp::GetLength() {
  return m_text == nullptr ? 0 : static_cast<int32_t>(std::strlen(m_text));
}

Result StringImp::Truncate(int32_t position) {
  if (m_text == nullptr || position < 0 || position > GetLength()) return ResultFailed;
  m_text[position] = '\0';
  return ResultOk;
}

Result StringImp::CheckKind(int32_t, int32_t kind) {
  return kind == static_cast<int32_t>(TypeString) ? ResultOk : ResultWrongKind;
}

Result StringImp::Reserved(int32_t, int32_t) { return ResultOk; }

Result StringImp::CompareContent(Element* other) {
  // Only a String has a text to compare with; any other kind is different.
  if (other == nullptr || other->GetType() != TypeString) return ResultFailed;
  const char* otherText = static_cast<String*>(other)->GetText();
  if (m_text == nullptr || otherText == nullptr) return ResultFailed;
  return std::strcmp(m_text, otherText) == 0 ? ResultOk : ResultFailed;
}

Result StringImp::ReadFrom(Stream* stream, int32_t) {
  if (stream == nullptr) return ResultFailed;
  uint32_t count = ReadRecordCount(stream, 2);
  if (count == 0) return ResultOk;
  // A count beyond the stream's end is damage: refused whole, before any storage is asked for.
  // What is left is stepped over, as a record that cannot be held is.
  if (!StreamHolds(stream, count)) {
    SkipRecordBytes(stream, count);
    return ResultFailed;
  }

  // One byte more than the record, always NUL: a damaged record without its terminator, or a
  // read that came up short all the same, still gives a text that ends within what was read.
  char* block = static_cast<char*>(Allocate(count + 1));
  if (block == nullptr) {
    SkipRecordBytes(stream, count);
    return ResultOutOfMemory;
  }
  std::memset(block, 0, count + 1);
  stream->ReadBytes(block, count);
  Adopt(block);
  return ResultOk;
}

int32_t StringImp::WriteTo(Stream* stream, int32_t) {
  if (stream == nullptr) return ResultFailed;
  if (m_text == nullptr) return WriteRecord(stream, 2, nullptr, 0);
  std::size_t length = std::strlen(m_text);
  // No serialized form: refused whole rather than cut into a different text.
  if (length > MaxSerializedLength) return ResultFailed;
  return WriteRecord(stream, 2, m_text, static_cast<uint32_t>(length) + 1);
}

// Both helpers report every failure as 1, the one failure their callers are told of; the field
// keeps what it held.
Result SetStringField(Core* core, String** field, const char* text) {
  if (field == nullptr) return ResultFailed;
  if (text == nullptr) {
    ReleaseField(*field);
    return ResultOk;
  }
  if (*field != nullptr) return (*field)->SetText(text) == ResultOk ? ResultOk : ResultFailed;
  if (core == nullptr) return ResultFailed;
  String* created = CreateElement<String>(core);
  if (created == nullptr) return ResultFailed;
  created->AddRef();
  if (created->SetText(text) != ResultOk) {
    // A String whose text could not be set is not kept: the field stays empty.
    created->Release();
    return ResultFailed;
  }
  *field = created;
  return ResultOk;
}

Result SetStringField(Core* core, ElementField<String>& field, const char* text) {
  if (text == nullptr) {
    field.Clear();
    return ResultOk;
  }
  if (field) return field->SetText(text) == ResultOk ? ResultOk : ResultFailed;
  if (core == nullptr) return ResultFailed;
  field.Set(CreateElement<String>(core));
  if (!field) return ResultFailed;
  if (field->SetText(text) != ResultOk) {
    // A String whose text could not be set is not kept: the field stays empty.
    field.Clear();
    return ResultFailed;
  }
  return ResultOk;
}

Result AppendStringField(Core* core, String** field, const char* text) {
  if (text == nullptr) return ResultOk;
  if (field == nullptr) return ResultFailed;
  if (*field != nullptr) return (*field)->AppendText(text) == ResultOk ? ResultOk : ResultFailed;
  return SetStringField(core, field, text);
}

}  // namespace ORV2
