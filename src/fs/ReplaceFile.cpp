#include "fs/ReplaceFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Ascii.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/MemoryBlock.h"
#include "platform/WinApi.h"
#include "stream/Stream.h"
#include "text/String.h"

namespace ORV2 {

namespace {

constexpr const char* kBesideSuffix = ".orv-new";

bool NameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// A new file only: a name that exists, even as a link, is never opened.
HANDLE CreateNewFile(const char* name) {
  return CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writes size bytes of contents to a new file; false when any of them did not reach it, with the
// failing call's error in *error (0 when the contents fell short).
bool WriteNewFile(HANDLE file, Stream* contents, uint32_t size, const ReplaceOptions& options, DWORD* error) {
  *error = 0;
  MemoryBlock block(options.blockSize);
  if (!block) return false;
  while (size > 0) {
    uint32_t n = std::min(size, options.blockSize);
    DWORD written = 0;
    if (contents->ReadBytes(block.Get(), n) != n) return false;
    if (!WriteFile(file, block.Get(), n, &written, nullptr) || written != n) {
      *error = GetLastError();
      return false;
    }
    size -= n;
    if (options.progress != nullptr) options.progress->Advance(n);
  }
  // Flushed before the move that puts it in place: the name never leads to a file whose bytes
  // a power cut could still lose.
  if (options.flush && FlushFileBuffers(file) == 0) {
    *error = GetLastError();
    return false;
  }
  return true;
}

// Whether name (a name in target's folder) is one of target's beside names: its name, the suffix
// and nothing but digits after it.
bool IsBesideName(const char* name, const char* targetName) {
  std::size_t length = std::strlen(targetName);
  std::size_t suffix = std::strlen(kBesideSuffix);
  if (!AsciiStartsWithNoCase(name, targetName) || !AsciiStartsWithNoCase(name + length, kBesideSuffix)) return false;
  for (const char* digit = name + length + suffix; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
  }
  return true;
}

// Deletes every leftover beside target that nobody holds, whatever its number; the held ones are
// told to options.held. False only when out of memory.
bool RemoveLeftovers(const char* target, const ReplaceOptions& options) {
  std::size_t folderLength = std::strlen(target);
  while (folderLength > 0 && !IsPathSeparator(target[folderLength - 1])) --folderLength;
  const char* targetName = target + folderLength;
  if (targetName[0] == '\0') return true;
  Core* core = GetCore();
  ElementRef<String> pattern(CreateElement<String>(core));
  ElementRef<String> path(CreateElement<String>(core));
  if (!pattern || !path || pattern->SetText(target) != ResultOk || pattern->AppendText(kBesideSuffix) != ResultOk ||
      pattern->AppendText("*") != ResultOk) {
    return false;
  }
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern->GetText(), &found);
  // Nothing to list (or the folder cannot be listed): the numbered names still pass over
  // whatever is there.
  if (search == INVALID_HANDLE_VALUE) return true;
  bool ok = true;
  do {
    // A pattern matches short names too: only the names themselves count.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !IsBesideName(found.cFileName, targetName)) {
      continue;
    }
    if (path->SetText(target) != ResultOk || path->Truncate(static_cast<int32_t>(folderLength)) != ResultOk ||
        path->AppendText(found.cFileName) != ResultOk) {
      ok = false;
      break;
    }
    if (DeleteFileA(path->GetText())) continue;
    DWORD error = GetLastError();
    // Gone meanwhile is as good as deleted.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
    if (options.held != nullptr) options.held->Held(path->GetText(), error);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return ok;
}

}  // namespace

bool BesideName(String* beside, const char* target, uint32_t attempt) {
  char suffix[24];
  if (attempt == 0) {
    std::snprintf(suffix, sizeof suffix, "%s", kBesideSuffix);
  } else {
    std::snprintf(suffix, sizeof suffix, "%s%lu", kBesideSuffix, static_cast<unsigned long>(attempt));
  }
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
    if (probe == INVALID_HANDLE_VALUE) {
      return (cause->FailTarget("cannot be opened for writing", GetLastError()), ResultFailed);
    }
    // A device or a pipe is never replaced by a file.
    bool isFile = GetFileType(probe) == FILE_TYPE_DISK;
    CloseHandle(probe);
    if (!isFile) return (cause->FailTarget("is not a file"), ResultFailed);
  }
  if (!RemoveLeftovers(target, options)) return (cause->Fail("out of memory"), ResultFailed);

  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  // The first name that is free. A leftover that came after the sweep and nobody holds goes
  // first; a held one (or one that is no file) is passed over, and the numbers do not run out.
  for (uint32_t n = 0; file == INVALID_HANDLE_VALUE; ++n) {
    if (!BesideName(beside, target, n)) return (cause->Fail("out of memory"), ResultFailed);
    file = CreateNewFile(beside->GetText());
    if (file != INVALID_HANDLE_VALUE) {
      *attempt = n;
      break;
    }
    error = GetLastError();
    if (!NameTaken(error) || n == UINT32_MAX) break;
    if (DeleteFileA(beside->GetText())) {
      file = CreateNewFile(beside->GetText());
      if (file != INVALID_HANDLE_VALUE) {
        *attempt = n;
        break;
      }
      // Taken again at once by somebody else: on to the next number.
      error = GetLastError();
      if (!NameTaken(error)) break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) return (cause->FailTarget("cannot be opened for writing", error), ResultFailed);
  bool written = WriteNewFile(file, contents, size, options, &error);
  if (!CloseHandle(file) && written) {
    error = GetLastError();
    written = false;
  }
  if (!written) {
    DeleteFileA(beside->GetText());
    return (cause->FailTarget("cannot be written", error), ResultFailed);
  }
  return ResultOk;
}

Result MoveInPlace(const char* beside, const char* target, FileCause* cause) {
  if (MoveFileExA(beside, target, MOVEFILE_REPLACE_EXISTING)) return ResultOk;
  cause->FailTarget("cannot be replaced", GetLastError());
  DeleteFileA(beside);
  return ResultFailed;
}

}  // namespace ORV2
