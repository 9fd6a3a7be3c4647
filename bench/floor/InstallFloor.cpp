// The install benchmark's floor: a program that starts as OrvelloSetup.exe starts and installs
// nothing. It restricts the library search, brings up the framework's Core and application
// object (which read the shell folders and the registry), opens the program-files key and starts
// OLE, as the control step does, then ends. Its run is the part of an install that is Wine's
// start-up and ours before the first byte of the payload is read.
#include "app/Installer.h"
#include "app/SetupSupport.h"
#include "platform/WinApi.h"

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
  ORV2::StopCore();
  return 0;
}
