/*
 * Implements a file stream on one Win32 handle with no buffer of its own: the name, mode, access
 * hint and option are set while closed, and Open turns them into one CreateFileA call. Reads and
 * writes go straight to ReadFile and WriteFile. Any failed call sets m_status to 1, which stays
 * until a SetPosition succeeds. Close trims the file at the current position once something has
 * been written, then drops the handle.
 */
#include "stream/BinaryStreamImp.h"

#include "core/ElementRef.h"
#include "platform/WinApi.h"
#include "text/String.h"

namespace ORV2 {

namespace {
// Hint 2 asks for sequential scanning; every other value, including the default 0, asks for random
// access.
constexpr int32_t kHintSequential = 2;
}  // namespace

// Close runs first so the handle is given back; on a stream already closed it only returns a
// failure, which is ignored here.
Result BinaryStreamImp::Destroy() {
  Close();
  m_fileName.Clear();
  return ElementBase<BinaryStream>::Destroy();
}

// Only the Stream interface is answered; any other id gets null.
void* BinaryStreamImp::QueryInterface(uint32_t interfaceId) {
  return interfaceId == InterfaceStream ? static_cast<Stream*>(this) : nullptr;
}

const char* BinaryStreamImp::GetFileName() { return m_fileName ? m_fileName->GetText() : nullptr; }

// Any result other than ResultOk from the field setter is reported as ResultFailed.
Result BinaryStreamImp::SetFileName(const char* name) {
  return SetStringField(GetCore(), m_fileName, name) == ResultOk ? ResultOk : ResultFailed;
}

Result BinaryStreamImp::Open() {
  // A second Open would lose the handle it already has.
  if (m_handle != nullptr) return ResultFailed;
  // The name is read only here, so a SetFileName made while open takes effect at the next Open.
  // With no name, reading fails as a missing file would, and the other modes fail with
  // ResultCannotOpen.
  const char* name = GetFileName();
  // Reading opens only a file that is there, in one call: nothing is created, even when the file
  // goes between a look and the open. A missing one fails as a name that is not there (1).
  if (name == nullptr) return m_mode == ModeRead ? ResultFailed : ResultCannotOpen;

  // Any mode that is neither read nor write, including unknown values, opens for both.
  DWORD access = m_mode == ModeRead    ? GENERIC_READ
                 : m_mode == ModeWrite ? GENERIC_WRITE
                                       : GENERIC_READ | GENERIC_WRITE;
  // The write modes never truncate: an existing file keeps its old bytes past what is written,
  // until Close cuts them off.
  DWORD disposition = m_mode == ModeRead ? OPEN_EXISTING : OPEN_ALWAYS;
  DWORD flags = m_accessHint == kHintSequential ? FILE_FLAG_SEQUENTIAL_SCAN : FILE_FLAG_RANDOM_ACCESS;
  // Sharing is read-only, so other openers can read the file but cannot write to it or delete it
  // while it is open.
  HANDLE handle = CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    DWORD error = GetLastError();
    // An invalid name counts as missing, but only in read mode; every other failure is
    // ResultCannotOpen.
    bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
    return m_mode == ModeRead && missing ? ResultFailed : ResultCannotOpen;
  }
  m_handle = handle;
  // The write flag belongs to this opening, so an earlier session's writes do not make this Close
  // trim.
  m_written = 0;
  return ResultOk;
}

Result BinaryStreamImp::Close() {
  // A closed stream fails and nothing is touched.
  if (m_handle == nullptr) return ResultFailed;
  Result result = ResultOk;
  uint32_t size = 0;
  // Only read (a read-only handle cannot have written anything): leave the file as long as it is.
  if (!m_written || m_mode == ModeRead) {
    if (GetSize(&size) == ResultOk) SetPosition(size);
  }
  uint32_t position = 0;
  if (GetSize(&size) == ResultOk && GetPosition(&position) == ResultOk) {
    // A file rewritten with shorter contents must lose its old tail, or it is corrupt.
    if (position != size && !SetEndOfFile(m_handle)) result = ResultFailed;
  } else {
    // A size or position that cannot be read is reported, but the handle is still closed below.
    result = ResultFailed;
  }
  if (!CloseHandle(m_handle)) result = ResultFailed;
  // Cleared even when CloseHandle fails, so the stream always counts as closed afterwards.
  m_handle = nullptr;
  return result;
}

Result BinaryStreamImp::GetSize(uint32_t* size) {
  if (m_handle == nullptr || size == nullptr) return ResultFailed;
  // Only the low 32 bits of the size are asked for.
  DWORD value = GetFileSize(m_handle, nullptr);
  if (value == INVALID_FILE_SIZE) return ResultFailed;
  *size = value;
  return ResultOk;
}

Result BinaryStreamImp::GetPosition(uint32_t* position) {
  if (m_handle == nullptr || position == nullptr) return ResultFailed;
  // A move of 0 from the current place reads the pointer without changing it.
  DWORD value = SetFilePointer(m_handle, 0, nullptr, FILE_CURRENT);
  if (value == INVALID_SET_FILE_POINTER) return ResultFailed;
  *position = value;
  return ResultOk;
}

Result BinaryStreamImp::SetPosition(uint32_t position) {
  DWORD value = m_handle == nullptr
                    ? INVALID_SET_FILE_POINTER
                    : SetFilePointer(m_handle, static_cast<LONG>(position), nullptr, FILE_BEGIN);
  // A success clears every earlier failure from the status. Positions run from 0 to 2^31-1: a
  // larger value turns negative as a LONG, the move from the start fails, and the status becomes
  // 1.
  m_status = value == INVALID_SET_FILE_POINTER ? 1 : 0;
  return m_status;
}

Result BinaryStreamImp::SetOption(int32_t value) {
  // The option, like the mode and the hint, can change only while closed.
  if (m_handle != nullptr) return ResultFailed;
  m_option = value;
  return ResultOk;
}

Result BinaryStreamImp::SetMode(int32_t mode) {
  // Changing the mode while open would change what Close does with the handle that is already
  // open.
  if (m_handle != nullptr) return ResultFailed;
  m_mode = mode;
  return ResultOk;
}

Result BinaryStreamImp::SetAccessHint(int32_t hint) {
  if (m_handle != nullptr) return ResultFailed;
  m_accessHint = hint;
  return ResultOk;
}

uint32_t BinaryStreamImp::Write(const void* source, uint32_t count) {
  // Set before the call, so even a failed or zero-length write makes Close trim at the current
  // position.
  m_written = 1;
  DWORD written = 0;
  if (m_handle == nullptr || !WriteFile(m_handle, source, count, &written, nullptr)) {
    m_status = 1;
    return 0;
  }
  // A short count that the system reports as success is the caller's to see in the result.
  return written;
}

uint32_t BinaryStreamImp::ReadTyped(void* destination, uint32_t count) {
  DWORD read = 0;
  // At the end of the file ReadFile succeeds with 0 bytes, so the status stays 0 here and a short
  // typed read shows only in the count.
  if (m_handle == nullptr || !ReadFile(m_handle, destination, count, &read, nullptr)) {
    m_status = 1;
    return 0;
  }
  return read;
}

// Values go out in the machine's own byte order, as they lie in memory.
uint32_t BinaryStreamImp::WriteInt16(int16_t value) { return Write(&value, sizeof value); }
uint32_t BinaryStreamImp::WriteInt32(int32_t value) { return Write(&value, sizeof value); }
uint32_t BinaryStreamImp::WriteFloat(float value) { return Write(&value, sizeof value); }
uint32_t BinaryStreamImp::WriteDouble(double value) { return Write(&value, sizeof value); }
uint32_t BinaryStreamImp::WriteBytes(const void* source, uint32_t count) { return Write(source, count); }

uint32_t BinaryStreamImp::ReadInt16(int16_t* destination) { return ReadTyped(destination, sizeof *destination); }
uint32_t BinaryStreamImp::ReadInt32(int32_t* destination) { return ReadTyped(destination, sizeof *destination); }
uint32_t BinaryStreamImp::ReadFloat(float* destination) { return ReadTyped(destination, sizeof *destination); }
uint32_t BinaryStreamImp::ReadDouble(double* destination) { return ReadTyped(destination, sizeof *destination); }

uint32_t BinaryStreamImp::ReadBytes(void* destination, uint32_t count) {
  uint32_t read = ReadTyped(destination, count);
  // Any short read sets the status, end of file included: asking for 8 bytes with 3 left returns 3
  // and sets the status to 1.
  if (read < count) m_status = 1;
  return read;
}

}  // namespace ORV2
