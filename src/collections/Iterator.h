#pragma once
#include <cstdint>

#include "collections/Entry.h"
#include "core/Element.h"

namespace ORV2 {

// A cursor over a sequence of entries (interface id 8), offered by both iterator kinds.
// Walk: First, then while !IsAtEnd(): GetCurrent, Next.
class Iterator {
 public:
  static constexpr uint32_t InterfaceId = InterfaceIterator;

  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool IsAtEnd() = 0;
  virtual void Last() = 0;
  virtual void Previous() = 0;
  virtual int32_t IsBeforeFirst() = 0;
  virtual Entry GetCurrent() = 0;
  virtual Result Append(Entry entry) = 0;
  virtual Result Insert(Entry entry) = 0;
  virtual Result Remove() = 0;
  virtual Result Clear() = 0;
  virtual uint32_t GetCount() = 0;
  virtual uint32_t GetPosition() = 0;
  virtual Result MoveTo(uint32_t index) = 0;
  // The storage stays the array's (borrowed).
  virtual Result GetElements(Entry** storage, uint32_t* count) = 0;
  // On success the array takes the storage over; on failure it stays the caller's.
  virtual Result SetElements(Entry* storage, uint32_t count) = 0;
  virtual Element* AsElement() = 0;

 protected:
  virtual ~Iterator() = default;
};

}  // namespace ORV2
