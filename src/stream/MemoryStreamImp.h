/*
 * Declares the memory stream that is always open. Open and Close do nothing and succeed, the
 * option, mode and hint setters always fail, and GetStatus always reports 0. The end and
 * out-of-memory conditions live only in m_state, where they stop writes until the position moves
 * back below the size.
 */
#pragma once
#include <cstdint>

#include "core/ElementBase.h"
#include "stream/MemoryStream.h"
#include "stream/Stream.h"

namespace ORV2 {

class Core;

// One object serves as both the element and the Stream that QueryInterface hands out.
class MemoryStreamImp : public ElementBase<MemoryStream>, public Stream {
 public:
  explicit MemoryStreamImp(Core*) {}

  // Element
  Result Destroy() override;
  uint32_t GetType() override { return TypeMemoryStream; }
  // Any parameter is accepted and ignored.
  Result SetParameter(int32_t) override { return ResultOk; }
  void* QueryInterface(uint32_t interfaceId) override;

  // MemoryStream
  void* SetData(const void* source, uint32_t count) override;

  // Stream
  Result Open() override { return ResultOk; }
  int32_t IsClosed() override { return 0; }
  Result Close() override { return ResultOk; }
  // Always 0, whatever m_state holds, so callers cannot see an end or a failed allocation here.
  int32_t GetStatus() override { return 0; }
  Result GetSize(uint32_t* size) override;
  Result GetPosition(uint32_t* position) override;
  Result SetPosition(uint32_t position) override;
  int32_t GetMode() override { return 0; }
  // Option, mode and hint cannot be set; the getters report 0 for each.
  Result SetOption(int32_t) override { return ResultFailed; }
  Result SetMode(int32_t) override { return ResultFailed; }
  int32_t GetAccessHint() override { return 0; }
  Result SetAccessHint(int32_t) override { return ResultFailed; }
  int32_t GetOption() override { return 0; }
  // The typed calls pass the value's bytes in native order to WriteBytes and ReadBytes, which
  // report partial counts.
  uint32_t WriteInt16(int16_t value) override { return WriteBytes(&value, sizeof value); }
  uint32_t WriteInt32(int32_t value) override { return WriteBytes(&value, sizeof value); }
  uint32_t WriteFloat(float value) override { return WriteBytes(&value, sizeof value); }
  uint32_t WriteDouble(double value) override { return WriteBytes(&value, sizeof value); }
  uint32_t WriteBytes(const void* source, uint32_t count) override;
  uint32_t ReadInt16(int16_t* destination) override { return ReadBytes(destination, sizeof *destination); }
  uint32_t ReadInt32(int32_t* destination) override { return ReadBytes(destination, sizeof *destination); }
  uint32_t ReadFloat(float* destination) override { return ReadBytes(destination, sizeof *destination); }
  uint32_t ReadDouble(double* destination) override { return ReadBytes(destination, sizeof *destination); }
  uint32_t ReadBytes(void* destination, uint32_t count) override;

 private:
  // The destructor is private, so the stream is ended through Destroy, which frees the buffer.
  ~MemoryStreamImp() override = default;
  // A position below the size clears the end and out-of-memory states.
  void ClearStateBelowSize() {
    // Called by both GetPosition and SetPosition. SetPosition accepts any position, so a position
    // past the size keeps the state as it was.
    if (m_position < m_size) m_state = StateGood;
  }

  static constexpr int32_t StateGood = 0;
  static constexpr int32_t StateEnd = 1;         // a read reached the end of the contents
  static constexpr int32_t StateOutOfMemory = 2;  // a write could not get its buffer

  // Any state other than good makes WriteBytes refuse; reads only stop at the size.
  int32_t m_state = StateGood;
  // Owned through the framework allocator, freed on replacement and in Destroy.
  uint8_t* m_buffer = nullptr;
  uint32_t m_capacity = 0;
  uint32_t m_size = 0;
  // May pass m_size; a write there fills the gap with zeros.
  uint32_t m_position = 0;
};

}  // namespace ORV2
