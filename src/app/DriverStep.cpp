// The driver step: the run-time drivers go into the viewer folder's "Engine01\". Drivers that a
// running viewer holds cannot be replaced or deleted, but they can be renamed: they are moved
// aside as ".old" first, and a later run removes those. No folder on the way from the trusted
// folder down to the drivers may be a link: a user could send the drivers, and the deletions and
// moves of this step, anywhere.
#include <cstring>

#include "app/Installer.h"
#include "app/InstallRecord.h"
#include "app/Modes.h"
#include "app/Product.h"
#include "app/SetupSupport.h"
#include "archive/Archive.h"
#include "core/ElementRef.h"
#include "platform/WinApi.h"

namespace ORV2 {

namespace {

// Says in the log which drivers the extraction wrote into folder.
void LogDrivers(const char* folder, Result result) {
  if (!Logging()) return;
  if (result != ResultOk) {
    LogLine("drivers not written to %s (result %d)", folder, result);
    return;
  }
  for (const DriverFile& driver : kDriverFiles) LogLine("driver %s%s written", folder, driver.installed);
}

// Whether a running viewer holds the driver: a loaded library cannot be opened for writing. The
// marker is not deleted to find out, so that a failed or interrupted extraction leaves the old set
// whole; one that is not held is replaced with the others.
bool IsHeld(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  CloseHandle(file);
  return false;
}

}  // namespace

Result InstallDrivers(Archive* archive) {
  if (archive == nullptr) return ResultFailed;
  ViewerStepStart start;
  Result opened = OpenViewerStep(kDriverFolder, start);
  if (opened != ResultOk) return opened;
  FilePath* path = start.path.Get();
  FileFunc* files = start.files.Get();

  // What an earlier run moved aside goes first; one still held stays (and blocks its move below)
  // until the next restart removes it.
  for (const DriverFile& driver : kDriverFiles) {
    if (path->SetFileName(driver.movedAside) != ResultOk) return ResultOutOfMemory;
    if (files->RemoveFile(path->GetText()) != ResultOk && files->Exists(path->GetText()) == ResultOk) {
      RemoveAtRestart(path->GetText());
    }
  }

  if (path->SetFileName(kDriverFiles[0].installed) != ResultOk) return ResultOutOfMemory;
  if (files->Exists(path->GetText()) == ResultOk && IsHeld(path->GetText())) {
    // The marker is held: move every driver aside, stopping at the first that will not move.
    ElementRef<FilePath> aside = MakeElement<FilePath>();
    if (!aside || aside->SetText(path->GetText()) != ResultOk) return ResultOutOfMemory;
    for (const DriverFile& driver : kDriverFiles) {
      if (path->SetFileName(driver.installed) != ResultOk || aside->SetFileName(driver.movedAside) != ResultOk) {
        return ResultOutOfMemory;
      }
      Result moved = files->RenameFile(path->GetText(), aside->GetText());
      if (moved != ResultOk) {
        LogLine("driver %s could not be moved aside to %s (%s)", path->GetText(), driver.movedAside,
                WindowsErrorText(GetLastError()).text);
        return moved;
      }
      // Moved because a viewer holds it: it can go only once nothing holds it.
      LogLine("driver %s moved aside to %s", path->GetText(), driver.movedAside);
      if (RecordPath(aside->GetText()) != ResultOk) return ResultOutOfMemory;
      RemoveAtRestart(aside->GetText());
    }
  }

  if (path->SetFileName(nullptr) != ResultOk) return ResultOutOfMemory;
  // The archive checks the way again for every driver, when it is written and when it is moved in;
  // all five are written before any is moved in.
  if (archive->SetTrustedFolder(start.trusted->GetText()) != ResultOk) return ResultOutOfMemory;
  ExtractionRecord written;
  if (written.Begin(archive, path->GetText(), std::strlen(start.trusted->GetText()), kDriverFolder) != ResultOk) {
    archive->SetTrustedFolder(nullptr);
    return ResultOutOfMemory;
  }
  Result result = archive->ExtractFolder(path->GetText(), kDriverFolder);
  archive->SetTrustedFolder(nullptr);
  if (written.Finish(result) != ResultOk && result == ResultOk) result = ResultOutOfMemory;
  LogDrivers(path->GetText(), result);
  return result;
}

}  // namespace ORV2
