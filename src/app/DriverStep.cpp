// The driver step: the run-time drivers go into the viewer folder's "Engine01\". Drivers that a
// running viewer holds cannot be replaced or deleted, but they can be renamed: they are moved
// aside as ".old" first, all together or none, and a later run (or the restart) removes those. No folder on the way from the trusted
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

// Says in the log which drivers the extraction wrote into folder, or why it did not.
void LogDrivers(Archive* archive, const char* folder, Result result) {
  if (!Logging()) return;
  if (result != ResultOk) {
    ElementRef<String> why = MakeElement<String>();
    LogLine("drivers not written to %s (result %d): %s", folder, result, ExtractionFailure(archive, result, why.Get()));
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

constexpr int kDriverCount = static_cast<int>(sizeof kDriverFiles / sizeof kDriverFiles[0]);

// Handles on the installed drivers, opened for deleting (which a rename is) and sharing
// everything, kept while they are moved aside: once every present driver is held so, nobody can
// open one in a way that refuses its move (reading without delete sharing) until the set is moved.
class DriverHolds {
 public:
  DriverHolds() {
    for (HANDLE& handle : m_handles) handle = INVALID_HANDLE_VALUE;
  }
  ~DriverHolds() {
    for (HANDLE handle : m_handles) {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
  }
  DriverHolds(const DriverHolds&) = delete;
  DriverHolds& operator=(const DriverHolds&) = delete;

  // Holds driver index at path; true when held.
  bool Hold(int index, const char* path) {
    m_handles[index] = CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return m_handles[index] != INVALID_HANDLE_VALUE;
  }
  bool Held(int index) const { return m_handles[index] != INVALID_HANDLE_VALUE; }

 private:
  HANDLE m_handles[kDriverCount];
};

// Moves the present drivers aside as a set: each is held for deleting first, and when one cannot
// be (a user reads it without delete sharing) none is moved; a move that fails all the same puts
// back the ones already moved. moved[i] tells which were moved. ResultOk, ResultFailed (the old
// set whole at its names), or ResultOutOfMemory.
Result MoveDriversAside(FilePath* path, FilePath* aside, FileFunc* files, bool moved[kDriverCount]) {
  DriverHolds holds;
  for (int i = 0; i < kDriverCount; ++i) {
    moved[i] = false;
    if (path->SetFileName(kDriverFiles[i].installed) != ResultOk) return ResultOutOfMemory;
    // A driver that is not there needs no room: the extraction writes it.
    if (files->Exists(path->GetText()) != ResultOk) continue;
    if (!holds.Hold(i, path->GetText())) {
      LogLine("driver %s cannot be moved aside (%s): no driver is moved", path->GetText(),
              WindowsErrorText(GetLastError()).text);
      return ResultFailed;
    }
  }
  for (int i = 0; i < kDriverCount; ++i) {
    if (!holds.Held(i)) continue;
    if (path->SetFileName(kDriverFiles[i].installed) != ResultOk || aside->SetFileName(kDriverFiles[i].movedAside) != ResultOk) {
      return ResultOutOfMemory;
    }
    Result result = files->RenameFile(path->GetText(), aside->GetText());
    if (result != ResultOk) {
      LogLine("driver %s could not be moved aside (%s): the drivers moved are put back", path->GetText(),
              WindowsErrorText(GetLastError()).text);
      return ResultFailed;
    }
    moved[i] = true;
    LogLine("driver %s moved aside to %s", path->GetText(), kDriverFiles[i].movedAside);
  }
  return ResultOk;
}

// Puts the drivers moved aside back at their names where nothing took those since.
void PutDriversBack(FilePath* path, FilePath* aside, FileFunc* files, const bool moved[kDriverCount]) {
  for (int i = 0; i < kDriverCount; ++i) {
    if (!moved[i]) continue;
    if (path->SetFileName(kDriverFiles[i].installed) != ResultOk || aside->SetFileName(kDriverFiles[i].movedAside) != ResultOk) {
      return;
    }
    if (files->Exists(path->GetText()) == ResultOk) continue;
    if (files->RenameFile(aside->GetText(), path->GetText()) == ResultOk) {
      LogLine("driver %s put back", path->GetText());
    } else {
      LogLine("driver %s could not be put back from %s", path->GetText(), kDriverFiles[i].movedAside);
    }
  }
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

  ElementRef<FilePath> aside = MakeElement<FilePath>();
  if (!aside || aside->SetText(path->GetText()) != ResultOk) return ResultOutOfMemory;
  bool moved[kDriverCount] = {};
  if (path->SetFileName(kDriverFiles[0].installed) != ResultOk) return ResultOutOfMemory;
  if (files->Exists(path->GetText()) == ResultOk && IsHeld(path->GetText())) {
    // The marker is held: the drivers move aside together, or none does.
    Result result = MoveDriversAside(path, aside.Get(), files, moved);
    if (result != ResultOk) {
      PutDriversBack(path, aside.Get(), files, moved);
      return result;
    }
  }

  if (path->SetFileName(nullptr) != ResultOk) return ResultOutOfMemory;
  // The archive checks the way again for every driver, when it is written and when it is moved in;
  // all five are written before any is moved in.
  if (archive->SetTrustedFolder(start.trusted->GetText()) != ResultOk) return ResultOutOfMemory;
  ExtractionRecord written;
  if (written.Begin(archive, path->GetText(), std::strlen(start.trusted->GetText()), kDriverFolder) != ResultOk) {
    archive->SetTrustedFolder(nullptr);
    PutDriversBack(path, aside.Get(), files, moved);
    return ResultOutOfMemory;
  }
  Result result = ResultOk;
  {
    HeldLeftoverLog leftovers(archive);
    result = archive->ExtractFolder(path->GetText(), kDriverFolder);
  }
  archive->SetTrustedFolder(nullptr);
  if (written.Finish(result) != ResultOk && result == ResultOk) result = ResultOutOfMemory;
  LogDrivers(archive, path->GetText(), result);
  if (result != ResultOk) {
    // The old set goes back where the new one did not come: a failed or cancelled run leaves it whole.
    PutDriversBack(path, aside.Get(), files, moved);
    return result;
  }
  // Moved because a viewer holds them: each can go only once nothing holds it.
  for (int i = 0; i < kDriverCount; ++i) {
    if (!moved[i] || aside->SetFileName(kDriverFiles[i].movedAside) != ResultOk) continue;
    if (RecordPath(aside->GetText()) != ResultOk) LogLine("%s: the record misses it (out of memory)", aside->GetText());
    RemoveAtRestart(aside->GetText());
  }
  return ResultOk;
}

}  // namespace ORV2
