#pragma once
// What the installer's parts share beyond the public entry points.
#include "core/Core.h"

namespace ORV2 {

class SystemApp;

// The application service of the thread's Core, or null.
SystemApp* GetSystemApp();

// The viewer folder when it is known and absolute ("X:\..." or "\\server\..."), else null. An
// elevated program's current folder is often the system folder: nothing may be written relative
// to it, so a folder that was not worked out fails the step instead.
const char* GetInstallFolder();

// Keeps the program's own folder and the current folder out of every library search. The first
// thing the program does.
void RestrictLibrarySearch();

// Loads the control's library by its full path, its own dependencies found beside it and in the
// system folder; null when it does not load.
void* LoadControlLibrary(const char* path);

}  // namespace ORV2
