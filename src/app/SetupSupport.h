#pragma once
// What the installer's parts share beyond the public entry points.
#include "core/Core.h"
#include "core/ElementRef.h"
#include "fs/FileFunc.h"
#include "fs/FilePath.h"
#include "fs/HeldFolders.h"
#include "fs/PathSafety.h"
#include "fs/ReplaceFile.h"
#include "text/String.h"

namespace ORV2 {

class Archive;
class Stream;
class SystemApp;

// Whether path lies below trusted with no link, junction or other reparse point on the way down,
// its last name included (a removal would go through it).
inline bool NoLinkOnTheWay(const char* trusted, const char* path) {
  return CheckNoLinkBelow(trusted, path, LastName::Checked, nullptr) == ResultOk;
}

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
// a file, for a root outside the Program Files folder with an existing folder below its drive
// that neither the administrators nor the system own, and for a Program Files folder recorded
// empty or no local drive path; ResultOutOfMemory when storage ran out.
Result UseMachineInstallRoot();

// Makes the install root of the viewer folder when it lies outside the Program Files folder and
// is missing: each folder made gets an access list of its own (administrators and the system in
// full, users reading), nothing inherited from a folder users may write. ResultOk also when there
// is nothing to make; ResultFailed when a folder cannot be made or restricted (it is removed).
Result MakeInstallRoot(const char* viewer);

// The folder that the driver and control steps trust, for the viewer folder: the Program Files
// folder when the viewer lies below it, else the viewer folder's drive ("X:\"). Every folder from
// there down to a file the steps write must be no link (CheckNoLinkBelow).
Result GetInstallTrust(const char* viewer, String* trusted);

// What the driver and control steps start from: the viewer folder, the folder trusted above it,
// a path set to the viewer folder followed by the step's own subfolder, and the file functions.
struct ViewerStepStart {
  const char* viewer = nullptr;
  ElementRef<String> trusted;
  ElementRef<FilePath> path;
  ElementRef<FileFunc> files;
  // The folders from the trusted one down to the step's folder, held (made where missing) while
  // the step runs: none can be renamed or swapped for a link meanwhile.
  HeldFolders held;
};
// Fills start for a step that writes below the viewer folder's subfolder (empty: the viewer folder
// itself), holding the folders on the way. ResultFailed without a viewer folder, or with a link on
// the way from the trusted folder down to the subfolder or a folder that cannot be made or held
// (the step's retry box then asks); ResultOutOfMemory when storage ran out.
Result OpenViewerStep(const char* subfolder, ViewerStepStart& start);

// While it lives, logs one line for each leftover of an earlier run beside a file that the
// archive's extractions leave because something holds it: the file and Windows' error.
class HeldLeftoverLog final : public HeldLeftovers {
 public:
  explicit HeldLeftoverLog(Archive* archive);
  ~HeldLeftoverLog();
  HeldLeftoverLog(const HeldLeftoverLog&) = delete;
  HeldLeftoverLog& operator=(const HeldLeftoverLog&) = delete;
  void Held(const char* path, uint32_t error) override;

 private:
  Archive* m_archive;
};

// Why a step's extraction ended with result, for the log: for the archive's failure the file, the
// engine's cause, Windows' error with its text and the link found, as far as they are known
// (kept in why, which may be null); "out of memory" when storage ran out, there or here.
const char* ExtractionFailure(Archive* archive, Result result, String* why);

// Checks the payload held open as file (its path for the log) against the SHA-256 a bound program
// carries (64 hex digits; null or empty: none), and logs the digest when a log is kept. ResultOk,
// or ResultFailed for another payload or one that cannot be read.
Result CheckPayload(Stream* file, const char* path, const char* digest);

// Keeps the program's own folder and the current folder out of every library search. The first
// thing the program does.
void RestrictLibrarySearch();

// Loads the control's library by its full path, its own dependencies found beside it and in the
// system folder; null when it does not load.
void* LoadControlLibrary(const char* path);

// Loads the control at path that guarded way and, inside OLE, calls its export entryName
// (DllRegisterServer or DllUnregisterServer), logging "control PATH done: ENTRY returned ...".
// ResultFailed when the control does not load; a control without the export, or whose call
// reports failure, still counts (ResultOk). With returned, it gets what the call returned (0
// without the export).
Result CallControlServer(const char* path, const char* entryName, const char* done, long* returned = nullptr);

}  // namespace ORV2
