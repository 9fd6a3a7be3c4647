// Where the installer lets libraries come from. It runs elevated, often from a downloads folder
// full of other files, so no library may come from its own folder or the current folder.
#include <cstdint>

#include "app/Modes.h"
#include "app/SetupSupport.h"
#include "platform/WinApi.h"

#ifdef _WIN32

#ifndef LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#endif
#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace ORV2 {

namespace {
// Whether the system takes the LOAD_LIBRARY_SEARCH_ flags (it offers SetDefaultDllDirectories).
bool g_searchFlags = false;
}  // namespace

void RestrictLibrarySearch() {
  // Looked up at run time: systems without it still start, with the older protection below.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
  using SetDllDirectoryCall = BOOL(WINAPI*)(LPCSTR);
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesCall>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) g_searchFlags = true;
  // Takes the current folder out of the search where the flags are missing.
  auto setDirectory =
      reinterpret_cast<SetDllDirectoryCall>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDirectory != nullptr) setDirectory("");
}

void* LoadControlLibrary(const char* path) {
  // The control's own dependencies lie beside it or in the system folder.
  DWORD flags = g_searchFlags ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                              : LOAD_WITH_ALTERED_SEARCH_PATH;
  return LoadLibraryExA(path, nullptr, flags);
}

}  // namespace ORV2

#else

namespace ORV2 {

void RestrictLibrarySearch() {}

void* LoadControlLibrary(const char* path) { return LoadLibraryA(path); }

}  // namespace ORV2

#endif

namespace ORV2 {

Result CallControlServer(const char* path, const char* entryName, const char* done, long* returned) {
  if (returned != nullptr) *returned = 0;
  // The export is __stdcall in a 32-bit program, as every COM server's is.
  using ServerCall = HRESULT(WINAPI*)();
  OleInitialize(nullptr);
  void* module = LoadControlLibrary(path);
  if (module == nullptr) {
    DWORD error = GetLastError();
    OleUninitialize();
    LogLine("control %s does not load (%s)", path, WindowsErrorText(error).text);
    return ResultFailed;
  }
  HMODULE library = static_cast<HMODULE>(module);
  FARPROC entry = GetProcAddress(library, entryName);
  if (entry != nullptr) {
    HRESULT result = reinterpret_cast<ServerCall>(reinterpret_cast<void*>(entry))();
    LogLine("control %s %s: %s returned 0x%08lX", path, done, entryName,
            static_cast<unsigned long>(static_cast<uint32_t>(result)));
    if (returned != nullptr) *returned = static_cast<long>(result);
  } else {
    LogLine("control %s has no %s", path, entryName);
  }
  FreeLibrary(library);
  OleUninitialize();
  return ResultOk;
}

}  // namespace ORV2
