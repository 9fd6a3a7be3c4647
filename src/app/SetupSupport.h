#pragma once
// What the installer's parts share beyond the public entry points.
#include "core/Core.h"

namespace ORV2 {

class FilePath;
class SystemApp;

// The application service of the thread's Core, or null.
SystemApp* GetSystemApp();

// The viewer folder when it is known and absolute ("X:\..." or "\\server\..."), else null. An
// elevated program's current folder is often the system folder: nothing may be written relative
// to it, so a folder that was not worked out fails the step instead.
const char* GetInstallFolder();

// FilePath's operations report no failure: one that runs out of storage leaves the path as it
// was. Each change a step makes is read back with these, so a step never goes on with a path
// other than the one it meant (a driver extracted beside its folder, a file name left behind).
// Whether the path's text is head followed by tail.
bool PathIs(FilePath* path, const char* head, const char* tail);
// Whether the path's file name is name (null: it has none).
bool FileNameIs(FilePath* path, const char* name);

// Keeps the program's own folder and the current folder out of every library search. The first
// thing the program does.
void RestrictLibrarySearch();

// Loads the control's library by its full path, its own dependencies found beside it and in the
// system folder; null when it does not load.
void* LoadControlLibrary(const char* path);

}  // namespace ORV2
