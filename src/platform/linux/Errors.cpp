// The calling thread's last error, as Windows keeps it, and the mapping from errno.
#include <cerrno>
#include <cstring>

#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

namespace {
// Each thread has its own copy, starting at ERROR_SUCCESS, so a failure in one thread never
// changes what GetLastError returns in another.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

// Returns the value of the calling thread's last SetLastError. A call that succeeds leaves the old
// value unless it sets one itself.
DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

namespace {

// One row of the message table. FormatMessageA searches it in order and stops at the first row
// whose code matches. The texts carry no line break of their own.
struct ErrorMessage {
  DWORD error;
  const char* text;
};

// Windows' own texts for the errors this layer reports, and a few its callers pass on.
constexpr ErrorMessage kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
};

}  // namespace

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void*) {
  // Only a system-message lookup into a buffer the caller supplies is handled. Any other request
  // fails with ERROR_INVALID_PARAMETER before the table is searched.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const ErrorMessage& message : kMessages) {
    if (message.error != messageId) continue;
    // Windows ends its texts with a line break.
    std::size_t length = std::strlen(message.text) + 2;
    // The size must also hold the terminating NUL. For example, "The disk is full." has 17
    // characters, so length is 19. A size of 19 fails here. A size of 20 receives the 17
    // characters, "\r\n" and the NUL, and the call returns 19.
    if (length + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, message.text, length - 2);
    // Copying 3 bytes writes the literal's own NUL terminator too.
    std::memcpy(buffer + length - 2, "\r\n", 3);
    return static_cast<DWORD>(length);
  }
  // Any code that has no row in the table ends up here.
  SetLastError(ERROR_MR_MID_NOT_FOUND);
  return 0;
}

namespace ORV2 {
namespace LinuxPlatform {

// parentExists separates ENOENT for a missing final name (file not found) from ENOENT for a
// missing folder along the way (path not found). Every code this function returns has a text in
// kMessages, so FormatMessageA can describe it.
DWORD ErrorFromErrno(int error, bool parentExists) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // A folder reached where a file was expected is refused the same way CreateFileA refuses
    // opening a folder as a file.
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    // Running over a quota is reported the same as a full disk.
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBUSY: return ERROR_BUSY;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    // Any errno not listed above becomes the generic device failure rather than a more specific
    // error.
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace LinuxPlatform
}  // namespace ORV2
