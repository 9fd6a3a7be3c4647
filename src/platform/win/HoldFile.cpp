// Holding a file as loaded, with the system's own loader: the file is mapped as an executable
// image (as LoadLibrary maps a DLL) without running any of its code. While such a mapping lives,
// Windows (and Wine) refuse to delete the file or open it for writing, and allow renaming it.
// A hold stands for another program's loader, not for our I/O: the failure hook does not count it.
#define ORV2_PLATFORM_REAL_CALLS
#include <new>

#include "platform/HoldFile.h"
#include "platform/WinApi.h"

#ifndef SEC_IMAGE
#define SEC_IMAGE 0x1000000
#endif

namespace ORV2 {
namespace Platform {

namespace {
struct LoadedHold {
  HANDLE mapping;
  LPVOID view;
};
}  // namespace

void* HoldFileLoaded(const char* path) {
  // The loader opens the image for reading and lets others read and rename it.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr);
  DWORD error = GetLastError();
  CloseHandle(file);  // the mapping keeps the file, as a loaded module does
  if (mapping == nullptr) {
    SetLastError(error);
    return nullptr;
  }
  LPVOID view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  LoadedHold* hold = view != nullptr ? new (std::nothrow) LoadedHold{mapping, view} : nullptr;
  if (hold == nullptr) {
    error = view == nullptr ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
    if (view != nullptr) UnmapViewOfFile(view);
    CloseHandle(mapping);
    SetLastError(error);
    return nullptr;
  }
  return hold;
}

void ReleaseLoadedFile(void* token) {
  LoadedHold* hold = static_cast<LoadedHold*>(token);
  if (hold == nullptr) return;
  UnmapViewOfFile(hold->view);
  CloseHandle(hold->mapping);
  delete hold;
}

}  // namespace Platform
}  // namespace ORV2
