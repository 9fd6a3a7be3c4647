#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

class ArchiveEntry;
class Stream;

// A Stream over one memory buffer that Open can load from a parent stream (one frame, inflated)
// and Close can save to a parent stream (one frame, deflated) (type id 20). The parents and the
// entry are borrowed: the caller keeps them alive while the CompressStream uses them.
class CompressStream : public Element {
 public:
  static constexpr uint32_t TypeId = TypeCompressStream;

  // An access hint that makes Open and Close leave the parents alone.
  static constexpr int32_t HintDetached = 3;

  virtual Stream* GetInputStream() = 0;
  virtual Result SetInputStream(Stream* stream) = 0;
  virtual Stream* GetOutputStream() = 0;
  virtual Result SetOutputStream(Stream* stream) = 0;
  virtual ArchiveEntry* GetEntry() = 0;
  virtual Result SetEntry(ArchiveEntry* entry) = 0;
  virtual int32_t IsUnframed() = 0;
  virtual Result SetUnframed(int32_t flag) = 0;
};

}  // namespace ORV2
