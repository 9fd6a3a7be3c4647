#pragma once
#include <cstdint>

#include "core/ElementBase.h"
#include "text/Crunch.h"
#include "text/IO.h"
#include "text/String.h"

namespace ORV2 {

class StringImp : public ElementBase<String>, public Crunch, public IO {
 public:
  explicit StringImp(Core*) {}

  // Element
  Result Destroy() override;
  uint32_t GetType() override { return TypeString; }
  void* QueryInterface(uint32_t interfaceId) override;

  // String
  char* GetText() override { return m_text; }
  Result SetText(const char* text) override;
  Result AppendText(const char* text) override;
  int32_t GetLength() override;
  Result Truncate(int32_t position) override;

  // Crunch
  Result CheckKind(int32_t unused, int32_t kind) override;
  Result Reserved(int32_t first, int32_t second) override;
  int32_t GetSerialIndex() override { return m_serialIndex; }
  void SetSerialIndex(int32_t index) override { m_serialIndex = index; }
  Result CompareContent(Element* other) override;

  // IO
  Result ReadFrom(Stream* stream, int32_t reserved) override;
  int32_t WriteTo(Stream* stream, int32_t reserved) override;

  // The longest text that has a serialized form: its 16-bit count covers the text and its NUL.
  static constexpr uint32_t MaxSerializedLength = 65534;

 private:
  ~StringImp() override = default;
  // Takes ownership of a block holding a NUL-terminated text, freeing the previous one.
  void Adopt(char* block);

  char* m_text = nullptr;
  int32_t m_serialIndex = -1;
};

}  // namespace ORV2
