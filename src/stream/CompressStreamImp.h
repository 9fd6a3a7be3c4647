/*
 * Declares the element that carries both the CompressStream settings and the Stream byte interface
 * over one owned memory buffer. It also holds the private load and save steps and the state that
 * Open, Close and the byte calls share.
 */
#pragma once
#include "core/ElementBase.h"
#include "core/ElementRef.h"
#include "stream/CompressDevice.h"
#include "stream/CompressStream.h"
#include "stream/Stream.h"

namespace ORV2 {

class Core;

// One object serves both roles; QueryInterface hands out its Stream part.
class CompressStreamImp : public ElementBase<CompressStream>, public Stream {
 public:
  explicit CompressStreamImp(Core*) {}

  // Element
  Result Initialise() override;
  Result Destroy() override;
  uint32_t GetType() override { return TypeCompressStream; }
  // Any parameter is accepted and ignored.
  Result SetParameter(int32_t) override { return ResultOk; }
  void* QueryInterface(uint32_t interfaceId) override;

  // CompressStream
  Stream* GetInputStream() override { return m_input; }
  Result SetInputStream(Stream* stream) override;
  Stream* GetOutputStream() override { return m_output; }
  Result SetOutputStream(Stream* stream) override;
  ArchiveEntry* GetEntry() override { return m_entry; }
  Result SetEntry(ArchiveEntry* entry) override;
  int32_t IsUnframed() override { return m_unframed; }
  Result SetUnframed(int32_t flag) override;

  // Stream
  Result Open() override;
  int32_t IsClosed() override { return m_closed; }
  Result Close() override;
  // Reports m_status as-is, with the codes listed at that field.
  int32_t GetStatus() override { return m_status; }
  Result GetSize(uint32_t* size) override;
  Result GetPosition(uint32_t* position) override;
  Result SetPosition(uint32_t position) override;
  int32_t GetMode() override { return m_mode; }
  Result SetOption(int32_t value) override;
  Result SetMode(int32_t mode) override;
  int32_t GetAccessHint() override { return m_accessHint; }
  Result SetAccessHint(int32_t hint) override;
  int32_t GetOption() override { return m_option; }
  uint32_t WriteInt16(int16_t value) override;
  uint32_t WriteInt32(int32_t value) override;
  uint32_t WriteFloat(float value) override;
  uint32_t WriteDouble(double value) override;
  uint32_t WriteBytes(const void* source, uint32_t count) override;
  uint32_t ReadInt16(int16_t* destination) override;
  uint32_t ReadInt32(int32_t* destination) override;
  uint32_t ReadFloat(float* destination) override;
  uint32_t ReadDouble(double* destination) override;
  uint32_t ReadBytes(void* destination, uint32_t count) override;

 private:
  // The destructor is private, so code outside the class cannot delete the stream directly.
  ~CompressStreamImp() override = default;

  // Only the three known modes load or save; any other value does neither.
  bool IsWriting() const { return m_mode == ModeReadWrite || m_mode == ModeWrite; }
  bool IsReading() const { return m_mode == ModeReadWrite || m_mode == ModeRead; }
  // Detached streams skip all parent checks and all loading and saving.
  bool IsDetached() const { return m_accessHint == HintDetached; }
  Result Load();
  Result LoadUnframed();
  Result LoadFramed();
  Result SaveFramed();
  Result SaveUnframed();
  void TakeBuffer(uint8_t* block, uint32_t capacity, uint32_t size);
  void FreeBuffer();

  int32_t m_status = 0;     // 0 good, 1 a read reached the end, 2 a buffer allocation failed
  // A new stream starts closed; reads, writes and seeks fail until Open succeeds.
  int32_t m_closed = 1;
  // The default needs both parents to be set unless the stream is detached.
  int32_t m_mode = ModeReadWrite;
  int32_t m_accessHint = 0;
  int32_t m_option = 0;
  // Nonzero selects raw bytes at the entry's offset instead of a frame, both on load and on save.
  int32_t m_unframed = 0;
  // Borrowed, never freed here.
  Stream* m_input = nullptr;
  Stream* m_output = nullptr;
  // Made by Initialise and released in Destroy.
  ElementField<CompressDevice> m_device;
  ArchiveEntry* m_entry = nullptr;
  // Owned through the framework allocator, and freed by Close, Destroy and TakeBuffer. It is null
  // whenever the stream is closed.
  uint8_t* m_buffer = nullptr;
  uint32_t m_capacity = 0;
  uint32_t m_size = 0;
  // Kept at or below m_size by SetPosition, and moved forward by reads and writes.
  uint32_t m_position = 0;
};

}  // namespace ORV2
