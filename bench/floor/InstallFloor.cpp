// The install benchmark's floor: a program that starts as OrvelloSetup.exe starts and installs
// nothing. It restricts the library search, brings up the framework's Core and application
// object (which read the shell folders and the registry), opens the program-files key and starts
// OLE, as the control step does. Its run is the part of an install that is Wine's start-up and
// ours before the first byte of the payload is read.
//
// Given a SOURCE and a TARGET folder, it then writes every file of SOURCE into TARGET the way the
// installer writes an entry's file: a new file beside its target, written in 64 KiB blocks,
// flushed to the disk and moved over the target. The disk's part of an install (the flushing
// above all) is then in the floor too, and (install - floor) measures the install's own work.
#include <cstdlib>
#include <string>

#include "app/Installer.h"
#include "app/SetupSupport.h"
#include "platform/WinApi.h"

namespace {

bool WriteLikeTheInstaller(const std::string& source, const std::string& target) {
  HANDLE in = CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  std::string beside = target + ".orv-new";
  HANDLE out = CreateFileA(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = out != INVALID_HANDLE_VALUE;
  static char block[64 * 1024];
  for (DWORD got = 0; ok && ReadFile(in, block, sizeof block, &got, nullptr) && got > 0;) {
    DWORD written = 0;
    ok = WriteFile(out, block, got, &written, nullptr) && written == got;
  }
  ok = ok && FlushFileBuffers(out);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  CloseHandle(in);
  return ok && MoveFileExA(beside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool WriteFolder(const std::string& source, const std::string& target) {
  CreateDirectoryA(target.c_str(), nullptr);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((source + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    ok = ok && WriteLikeTheInstaller(source + "\\" + found.cFileName, target + "\\" + found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return ok;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
  ORV2::RestrictLibrarySearch();
  ORV2::Core* core = ORV2::StartUp(instance, commandLine, show);
  if (core == nullptr) return -1;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    RegCloseKey(key);
  }
  char folder[MAX_PATH];
  SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
  OleInitialize(nullptr);
  OleUninitialize();
  bool written = __argc != 3 || WriteFolder(__argv[1], __argv[2]);
  ORV2::StopCore();
  return written ? 0 : 1;
}
