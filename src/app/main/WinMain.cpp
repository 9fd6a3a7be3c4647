// The Windows entry of OrvelloSetup.exe.
#include "app/Installer.h"
#include "app/SetupSupport.h"
#include "platform/WinApi.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
  // Before anything can load a library.
  ORV2::RestrictLibrarySearch();
  return ORV2::SetupMain(instance, commandLine, show);
}
