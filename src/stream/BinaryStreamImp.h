/*
 * Declares the one class that serves both BinaryStream and Stream over a Win32 handle, together
 * with its state. The handle doubles as the open flag: setters work only while it is null, and
 * Open and Close move it between null and a live handle. m_status records failures across calls
 * until a successful SetPosition clears it, and m_written tells Close whether to trim the file.
 */
#pragma once
#include "core/ElementBase.h"
#include "core/ElementRef.h"
#include "stream/BinaryStream.h"
#include "stream/Stream.h"
#include "text/String.h"

namespace ORV2 {

class Core;

class BinaryStreamImp : public ElementBase<BinaryStream>, public Stream {
 public:
  // The Core pointer is not kept; the element reaches its core through GetCore.
  explicit BinaryStreamImp(Core*) {}

  // Element
  Result Destroy() override;
  uint32_t GetType() override { return TypeBinaryStream; }
  void* QueryInterface(uint32_t interfaceId) override;

  // BinaryStream
  const char* GetFileName() override;
  Result SetFileName(const char* name) override;

  // Stream
  Result Open() override;
  // 1 while no handle is held, both before the first Open and after any Close.
  int32_t IsClosed() override { return m_handle == nullptr ? 1 : 0; }
  Result Close() override;
  // Reports the sticky status: 1 remains after any failed call until a SetPosition succeeds.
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
  // A private destructor means code outside the class cannot delete one directly; Destroy is the
  // way out.
  ~BinaryStreamImp() override = default;

  uint32_t Write(const void* source, uint32_t count);
  uint32_t ReadTyped(void* destination, uint32_t count);

  ElementField<String> m_fileName;
  void* m_handle = nullptr;  // the file's HANDLE; null while closed
  int32_t m_status = 0;       // 0 good, 1 a system call failed or a byte read came up short
  // A new stream both reads and writes unless SetMode changes that before Open.
  int32_t m_mode = ModeReadWrite;
  // The default 0 asks for random access when the file is opened.
  int32_t m_accessHint = 0;
  // Only stored and reported back; it can be set only while closed.
  int32_t m_option = 0;
  // Nonzero after any Write since the last Open, even a failed one; Close trims the file only
  // then.
  int32_t m_written = 0;
};

}  // namespace ORV2
