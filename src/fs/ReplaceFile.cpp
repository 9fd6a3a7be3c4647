#include "fs/ReplaceFile.h"

#include <algorithm>
#include <cstdio>

#include "core/MemoryBlock.h"
#include "platform/WinApi.h"
#include "stream/Stream.h"
#include "text/String.h"

namespace ORV2 {

namespace {

bool NameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// A new file only: a name that exists, even as a link, is never opened.
HANDLE CreateNewFile(const char* name) {
  return CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writes size bytes of contents to a new file; false when any of them did not reach it.
bool WriteNewFile(HANDLE file, Stream* contents, uint32_t size, const ReplaceOptions& options) {
  MemoryBlock block(options.blockSize);
  if (!block) return false;
  while (size > 0) {
    uint32_t n = std::min(size, options.blockSize);
    DWORD written = 0;
    if (contents->ReadBytes(block.Get(), n) != n || !WriteFile(file, block.Get(), n, &written, nullptr) ||
        written != n) {
      return false;
    }
    size -= n;
    if (options.progress != nullptr) options.progress->Advance(n);
  }
  // Flushed before the move that puts it in place: the name never leads to a file whose bytes
  // a power cut could still lose.
  return !options.flush || FlushFileBuffers(file) != 0;
}

}  // namespace

bool BesideName(String* beside, const char* target, uint32_t attempt) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, attempt == 0 ? ".orv-new" : ".orv-new%lu", static_cast<unsigned long>(attempt));
  return beside->SetText(target) == ResultOk && beside->AppendText(suffix) == ResultOk;
}

Result WriteBeside(Stream* contents, const char* target, const ReplaceOptions& options, String* beside,
                   uint32_t* attempt, FileCause* cause) {
  uint32_t size = 0;
  if (contents == nullptr || contents->IsClosed() != 0 || contents->GetSize(&size) != ResultOk) {
    return (cause->Fail("contents cannot be read"), ResultFailed);
  }
  if (target == nullptr) return (cause->FailTarget("cannot be opened for writing"), ResultFailed);
  // An existing file must be one this process could write now, as when targets were written in
  // place: a file that a running program holds fails, and the caller can ask for it to be closed
  // and try again. A link at the name is not followed: it is replaced.
  DWORD attributes = GetFileAttributesA(target);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    HANDLE probe = CreateFileA(target, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return (cause->FailTarget("cannot be opened for writing"), ResultFailed);
    // A device or a pipe is never replaced by a file.
    bool isFile = GetFileType(probe) == FILE_TYPE_DISK;
    CloseHandle(probe);
    if (!isFile) return (cause->FailTarget("is not a file"), ResultFailed);
  }

  HANDLE file = INVALID_HANDLE_VALUE;
  // The first name that is free. A leftover of an interrupted run goes first, unless something
  // holds it (or it is no file): then the next number is tried, and the numbers do not run out.
  for (uint32_t n = 0; file == INVALID_HANDLE_VALUE; ++n) {
    if (!BesideName(beside, target, n)) return (cause->Fail("out of memory"), ResultFailed);
    file = CreateNewFile(beside->GetText());
    if (file != INVALID_HANDLE_VALUE) {
      *attempt = n;
      break;
    }
    if (!NameTaken(GetLastError()) || n == UINT32_MAX) break;
    if (DeleteFileA(beside->GetText())) {
      file = CreateNewFile(beside->GetText());
      if (file != INVALID_HANDLE_VALUE) *attempt = n;
      // Taken again at once by somebody else: on to the next number.
      else if (!NameTaken(GetLastError())) break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) return (cause->FailTarget("cannot be opened for writing"), ResultFailed);
  bool written = WriteNewFile(file, contents, size, options);
  if (!CloseHandle(file)) written = false;
  if (!written) {
    DeleteFileA(beside->GetText());
    return (cause->FailTarget("cannot be written"), ResultFailed);
  }
  return ResultOk;
}

Result MoveInPlace(const char* beside, const char* target, FileCause* cause) {
  if (MoveFileExA(beside, target, MOVEFILE_REPLACE_EXISTING)) return ResultOk;
  cause->FailTarget("cannot be replaced");
  DeleteFileA(beside);
  return ResultFailed;
}

}  // namespace ORV2
