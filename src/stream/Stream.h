/*
 * Declares the abstract byte stream that memory, compression and file streams implement. Size and
 * position are 32-bit, typed reads and writes return byte counts, and the control calls return a
 * Result. The destructor is protected, so a Stream pointer cannot be used to delete the object.
 */
#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

// The framework's one byte-I/O interface (interface id 12). Reads and writes report byte
// counts; errors stay in GetStatus.
class Stream {
 public:
  // The id that QueryInterface compares against to hand out this interface.
  static constexpr uint32_t InterfaceId = InterfaceStream;

  // Open modes.
  static constexpr int32_t ModeReadWrite = 0;
  static constexpr int32_t ModeRead = 1;
  static constexpr int32_t ModeWrite = 2;

  virtual Result Open() = 0;
  virtual int32_t IsClosed() = 0;
  virtual Result Close() = 0;
  virtual int32_t GetStatus() = 0;
  virtual Result GetSize(uint32_t* size) = 0;
  virtual Result GetPosition(uint32_t* position) = 0;
  // Implementations decide whether a position past the size is allowed.
  virtual Result SetPosition(uint32_t position) = 0;
  virtual int32_t GetMode() = 0;
  virtual Result SetOption(int32_t value) = 0;
  virtual Result SetMode(int32_t mode) = 0;
  virtual int32_t GetAccessHint() = 0;
  virtual Result SetAccessHint(int32_t hint) = 0;
  virtual int32_t GetOption() = 0;
  virtual uint32_t WriteInt16(int16_t value) = 0;
  virtual uint32_t WriteInt32(int32_t value) = 0;
  virtual uint32_t WriteFloat(float value) = 0;
  virtual uint32_t WriteDouble(double value) = 0;
  // Returns the bytes actually written, 0 when the write is refused.
  virtual uint32_t WriteBytes(const void* source, uint32_t count) = 0;
  virtual uint32_t ReadInt16(int16_t* destination) = 0;
  virtual uint32_t ReadInt32(int32_t* destination) = 0;
  virtual uint32_t ReadFloat(float* destination) = 0;
  virtual uint32_t ReadDouble(double* destination) = 0;
  // Returns the bytes actually read, which can be fewer than count at the end of the contents.
  virtual uint32_t ReadBytes(void* destination, uint32_t count) = 0;

 protected:
  // Protected, so deletion through a Stream pointer will not compile.
  virtual ~Stream() = default;
};

}  // namespace ORV2
