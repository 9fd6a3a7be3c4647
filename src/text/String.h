#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

class Core;
template <class T>
class ElementField;

// The framework's text element (type id 2): a heap-held NUL-terminated 8-bit text, or no text.
class String : public Element {
 public:
  static constexpr uint32_t TypeId = TypeString;

  virtual char* GetText() = 0;
  virtual Result SetText(const char* text) = 0;
  virtual Result AppendText(const char* text) = 0;
  virtual int32_t GetLength() = 0;
  virtual Result Truncate(int32_t position) = 0;
};

// Keep a String in an element's field (the owner holds one reference to it).
Result SetStringField(Core* core, String** field, const char* text);
Result AppendStringField(Core* core, String** field, const char* text);
// The same for a field held by an ElementField.
Result SetStringField(Core* core, ElementField<String>& field, const char* text);

}  // namespace ORV2
