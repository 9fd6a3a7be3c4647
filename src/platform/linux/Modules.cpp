// Loading modules on Linux.
//
// LoadLibraryA loads a shared object with dlopen, whatever its file's extension (test fixtures and
// the payload's control are shared objects that export the names of their DLL counterparts), and
// holds its file as Windows holds a loaded DLL: it can be read and renamed, not deleted or opened for
// writing, until the last FreeLibrary. Loading the same file again gives the same handle and counts.
// A name without a folder is looked for in the program's folder, then the current folder, and gets
// ".dll" when it has no extension, as on Windows.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HoldFile.h"
#include "platform/HostPath.h"
#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

namespace ORV2 {
namespace LinuxPlatform {

namespace {

// What an HMODULE names in the handle table. Its count changes under g_modulesLock.
struct LoadedModule : HandleObject {
  void* library = nullptr;   // dlopen's handle
  void* hold = nullptr;      // the file held as loaded
  std::string windowsPath;   // as resolved when first loaded
  unsigned count = 0;        // LoadLibraryA calls not yet freed
};

std::mutex g_modulesLock;  // guards g_loaded and the counts
std::map<void*, HANDLE> g_loaded;  // dlopen's handle to its HMODULE, so a second load gives the same

std::shared_ptr<LoadedModule> ModuleOf(HMODULE module) {
  return std::static_pointer_cast<LoadedModule>(FindHandle(reinterpret_cast<HANDLE>(module), HandleKind::Module));
}

bool HasFolder(const char* name) {
  return std::strchr(name, '\\') != nullptr || std::strchr(name, '/') != nullptr || (name[0] != '\0' && name[1] == ':');
}

bool ExistsAsFile(const std::string& windowsPath) {
  DWORD attributes = GetFileAttributesA(windowsPath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The Windows path that LoadLibraryA would load for `name`; empty when there is none.
std::string FindModule(const char* name) {
  std::string file(name);
  std::size_t base = file.find_last_of("\\/");
  std::string last = base == std::string::npos ? file : file.substr(base + 1);
  if (last.find('.') == std::string::npos) file += ".dll";
  if (HasFolder(name)) return ExistsAsFile(file) ? file : std::string();
  std::vector<std::string> folders;
  char self[4096];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n > 0 && n < sizeof self) {
    std::string program(self, n);
    folders.push_back(program.substr(0, program.find_last_of('\\') + 1));
  }
  char current[4096];
  if (getcwd(current, sizeof current) != nullptr) {
    char windows[4096];
    if (ORV2::Platform::HostToWindowsPath(current, windows, sizeof windows)) folders.push_back(std::string(windows) + "\\");
  }
  for (const std::string& folder : folders) {
    if (ExistsAsFile(folder + file)) return folder + file;
  }
  return std::string();
}

}  // namespace

bool LoadedModulePath(HMODULE module, std::string& windowsPath) {
  std::shared_ptr<LoadedModule> loaded = ModuleOf(module);
  if (!loaded) return false;
  windowsPath = loaded->windowsPath;
  return true;
}

}  // namespace LinuxPlatform
}  // namespace ORV2

using namespace ORV2::LinuxPlatform;

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr || fileName[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return NoThrow<HMODULE>(nullptr, [&]() -> HMODULE {
    std::string path = FindModule(fileName);
    if (path.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    ResolvedPath resolved;
    DWORD error = ResolvePath(path.c_str(), resolved);
    if (error != ERROR_SUCCESS) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    // Everything that can run out of memory comes before the file is held and loaded.
    auto loaded = std::make_shared<LoadedModule>();
    loaded->windowsPath = path;
    std::lock_guard<std::mutex> lock(g_modulesLock);
    auto slot = g_loaded.emplace(nullptr, INVALID_HANDLE_VALUE);  // reserved for a new module's entry
    // The hold comes first: a file that someone has open for writing is not loaded.
    void* hold = ORV2::Platform::HoldFileLoaded(path.c_str());
    void* library = hold != nullptr ? dlopen(resolved.host.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (library == nullptr) {
      if (slot.second) g_loaded.erase(slot.first);
      if (hold == nullptr) return nullptr;
      ORV2::Platform::ReleaseLoadedFile(hold);
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return nullptr;
    }
    auto known = g_loaded.find(library);
    if (known != g_loaded.end()) {
      // Loaded before: the same handle, counted; the file is held by the first load.
      if (slot.second) g_loaded.erase(slot.first);
      ORV2::Platform::ReleaseLoadedFile(hold);
      ++ModuleOf(reinterpret_cast<HMODULE>(known->second))->count;
      return reinterpret_cast<HMODULE>(known->second);
    }
    loaded->library = library;
    loaded->hold = hold;
    loaded->count = 1;
    HANDLE handle = AddHandle(HandleKind::Module, loaded);
    if (handle == INVALID_HANDLE_VALUE) {
      if (slot.second) g_loaded.erase(slot.first);
      dlclose(library);
      ORV2::Platform::ReleaseLoadedFile(hold);
      return nullptr;
    }
    // The reserved entry takes the library's key: moving a map node allocates nothing.
    auto node = g_loaded.extract(slot.first);
    node.key() = library;
    node.mapped() = handle;
    g_loaded.insert(std::move(node));
    return reinterpret_cast<HMODULE>(handle);
  });
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  std::shared_ptr<LoadedModule> loaded = ModuleOf(module);
  if (!loaded) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // An ordinal (a number below 65536 in place of a name) has no meaning for a shared object.
  if (reinterpret_cast<uintptr_t>(procName) < 0x10000u) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* symbol = dlsym(loaded->library, procName);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  FARPROC proc = nullptr;
  std::memcpy(&proc, &symbol, sizeof proc);
  return proc;
}

BOOL FreeLibrary(HMODULE module) {
  void* hold = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_modulesLock);
    std::shared_ptr<LoadedModule> loaded = ModuleOf(module);
    if (!loaded) return Fail(ERROR_MOD_NOT_FOUND);
    dlclose(loaded->library);
    if (--loaded->count == 0) {
      hold = loaded->hold;
      g_loaded.erase(loaded->library);
      RemoveHandle(reinterpret_cast<HANDLE>(module), HandleKind::Module);
    }
  }
  ORV2::Platform::ReleaseLoadedFile(hold);
  return TRUE;
}
