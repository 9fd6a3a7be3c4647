#pragma once
// What the installer's parts share beyond the public entry points.
#include "core/Core.h"

namespace ORV2 {

class FilePath;
class String;
class SystemApp;

// The application service of the thread's Core, or null.
SystemApp* GetSystemApp();

// The viewer folder when it is known and a local drive path (IsLocalDrivePath), else null. An
// elevated program's current folder is often the system folder: nothing may be written relative
// to it, so a folder that was not worked out fails the step instead.
const char* GetInstallFolder();

// Whether folder names a folder on a local drive in full: "X:\" and names, each separated by one
// backslash, none "." or "..", no forward slash, stream name, wildcard or control character, and
// short enough for every path the steps write below it. Relative paths, "C:Apps\", "\\server\"
// and "\\?\" forms are not.
bool IsLocalDrivePath(const char* folder);

// Takes the install root from the machine's record ("MainPath" of HKEY_LOCAL_MACHINE
// "Software\Orvello", else the Program Files folder and "Orvello\"), never from the current
// user's, and sets the application object's viewer, toolbox and plug-in folders below it.
// ResultFailed, setting nothing, for a root that is no local drive path (IsLocalDrivePath) or names
// a file, and for a Program Files folder recorded empty or no local drive path;
// ResultOutOfMemory when storage ran out.
Result UseMachineInstallRoot();

// The folder that the driver and control steps trust, for the viewer folder: the Program Files
// folder when the viewer lies below it, else the viewer folder's drive ("X:\"). Every folder from
// there down to a file the steps write must be no link (CheckNoLinkBelow).
Result GetInstallTrust(const char* viewer, String* trusted);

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
