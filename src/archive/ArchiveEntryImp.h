/*
 * Declares the ArchiveEntry implementation, which is also an IO, so one object answers name,
 * offset and size and reads or writes its own table record. The name lives in a String field, and
 * offset and size are 0 until set or read.
 */
#pragma once
#include "archive/ArchiveEntry.h"
#include "core/ElementBase.h"
#include "core/ElementRef.h"
#include "text/IO.h"
#include "text/String.h"

namespace ORV2 {

class Core;
class String;

class ArchiveEntryImp : public ElementBase<ArchiveEntry>, public IO {
 public:
  explicit ArchiveEntryImp(Core*) {}

  // Element
  Result Destroy() override;
  uint32_t GetType() override { return TypeArchiveEntry; }
  void* QueryInterface(uint32_t interfaceId) override;

  // ArchiveEntry
  const char* GetName() override;
  Result SetName(const char* text) override;
  uint32_t GetOffset() override { return m_offset; }
  Result SetOffset(uint32_t offset) override;
  uint32_t GetSize() override { return m_size; }
  Result SetSize(uint32_t size) override;

  // IO
  Result ReadFrom(Stream* stream, int32_t reserved) override;
  int32_t WriteTo(Stream* stream, int32_t reserved) override;

 private:
  // The destructor is private, so the entry is ended through Destroy, which drops the name first.
  ~ArchiveEntryImp() override = default;

  ElementField<String> m_name;
  uint32_t m_offset = 0;
  uint32_t m_size = 0;
};

}  // namespace ORV2
