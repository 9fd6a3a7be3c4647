/*
 * Declares the element that implements CompressDevice. CompressStreamImp uses Compress and
 * Uncompress on whole buffers and takes a zero return as success.
 */
#pragma once
#include "core/ElementBase.h"
#include "stream/CompressDevice.h"

namespace ORV2 {

class Core;
class CompressDeviceImp : public ElementBase<CompressDevice> {
 public:
  // The Core pointer is accepted and not kept.
  explicit CompressDeviceImp(Core*) {}

  uint32_t GetType() override { return TypeCompressDevice; }

  // destinationLength carries the destination's capacity in and the bytes produced out. SaveFramed
  // passes its scratch size and reads back the compressed length.
  int32_t Compress(void* destination, uint32_t* destinationLength, const void* source,
                   uint32_t sourceLength) override;
  int32_t Uncompress(void* destination, uint32_t* destinationLength, const void* source,
                     uint32_t sourceLength) override;

 private:
  // The destructor is private, so no code outside the class can delete an instance directly.
  ~CompressDeviceImp() override = default;
};

}  // namespace ORV2
