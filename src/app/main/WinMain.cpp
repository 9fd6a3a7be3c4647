// The Windows entry of OrvelloSetup.exe.
#include "app/Installer.h"
#include "app/SetupSupport.h"
// ORV2_BOUND_PAYLOAD_SHA256: the digest of the payload this program is bound to, or empty.
#include "BoundPayload.h"
#include "platform/WinApi.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
  // Before anything can load a library.
  ORV2::RestrictLibrarySearch();
  return ORV2::SetupMain(instance, commandLine, show, ORV2_BOUND_PAYLOAD_SHA256);
}
