/*
 * Keeps a heap block of bytes and its size as one element that also serves the Crunch and IO
 * interfaces, all of which work on the same fields. Adopt swaps in a new block and its count
 * together and frees the old block.
 */
#pragma once
#include "core/ElementBase.h"
#include "text/Buffer.h"
#include "text/Crunch.h"
#include "text/IO.h"

namespace ORV2 {

class Core;

class BufferImp : public ElementBase<Buffer>, public Crunch, public IO {
 public:
  explicit BufferImp(Core*) {}

  // Element
  Result Destroy() override;
  uint32_t GetType() override { return TypeBuffer; }
  void* QueryInterface(uint32_t interfaceId) override;

  // Buffer
  uint8_t* GetData() override { return m_bytes; }
  Result SetData(const void* bytes, uint32_t count) override;
  Result AppendData(const void* bytes, uint32_t count) override;
  uint32_t GetSize() override { return m_size; }
  Result Resize(uint32_t count) override;

  // Crunch
  Result CheckKind(int32_t unused, int32_t kind) override;
  // Ignores both arguments and always reports success.
  Result Reserved(int32_t, int32_t) override { return ResultOk; }
  int32_t GetSerialIndex() override { return m_serialIndex; }
  void SetSerialIndex(int32_t index) override { m_serialIndex = index; }
  Result CompareContent(Element* other) override;

  // IO
  Result ReadFrom(Stream* stream, int32_t reserved) override;
  int32_t WriteTo(Stream* stream, int32_t reserved) override;

 private:
  // Private, so outside code cannot delete a buffer directly.
  ~BufferImp() override = default;
  // Makes block (count bytes, null for 0) the contents, freeing the old block.
  void Adopt(uint8_t* block, uint32_t count);

  uint8_t* m_bytes = nullptr;
  uint32_t m_size = 0;
  // Stays -1 until SetSerialIndex is called.
  int32_t m_serialIndex = -1;
};

}  // namespace ORV2
