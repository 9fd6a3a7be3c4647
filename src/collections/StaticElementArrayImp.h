/*
 * Implements the fixed-length entry array: it owns one allocator block of m_count entries, freed
 * when SetElements replaces it or on Destroy, and under element mode each non-null entry holds one
 * reference.
 */
#pragma once
#include "collections/StaticElementArray.h"
#include "core/ElementBase.h"

namespace ORV2 {

class Core;

class StaticElementArrayImp : public ElementBase<StaticElementArray> {
 public:
  explicit StaticElementArrayImp(Core*) {}

  Result Destroy() override;
  uint32_t GetType() override { return TypeStaticElementArray; }

  Result SetElements(Entry* storage, uint32_t count) override;
  Result GetElements(Entry** storage, uint32_t* count) override;
  Result SetEntryMode(int32_t mode) override;
  int32_t GetEntryMode() override { return m_entryMode; }

 private:
  ~StaticElementArrayImp() override = default;

  Entry* m_storage = nullptr;
  uint32_t m_count = 0;
  int32_t m_entryMode = EntryModeElements;
};

}  // namespace ORV2
