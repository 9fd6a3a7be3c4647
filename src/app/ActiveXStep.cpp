// The ActiveX step: the browser control goes into the viewer folder under the first of eight
// numbered names that is free or can be freed (a running browser may hold an earlier one), and
// registers itself through its DllRegisterServer export.
#include "app/Installer.h"
#include "app/InstallRecord.h"
#include "app/Modes.h"
#include "app/Product.h"
#include "app/SetupSupport.h"
#include "archive/Archive.h"
#include "fs/PathSafety.h"
#include "platform/WinApi.h"

namespace ORV2 {

Result InstallActiveXControl(Archive* archive) {
  if (archive == nullptr) return ResultFailed;
  // The control is written, deleted and loaded in the viewer folder: a library planted beside a
  // control reached through a link would load elevated.
  ViewerStepStart start;
  Result opened = OpenViewerStep("", start);
  if (opened != ResultOk) return opened;
  FilePath* path = start.path.Get();
  FileFunc* files = start.files.Get();
  const char* trusted = start.trusted->GetText();

  // The first name that is free, or whose file can be deleted (no browser holds it).
  bool found = false;
  for (int n = 1; n <= kControlNames && !found; ++n) {
    // "ORVCtrl.dll" with the digit appended to its name part.
    const char digit[2] = {static_cast<char>('0' + n), '\0'};
    if (path->SetFileName(kControlName) != ResultOk || path->AppendName(digit) != ResultOk) return ResultOutOfMemory;
    found = files->Exists(path->GetText()) != ResultOk || files->RemoveFile(path->GetText()) == ResultOk;
    // A running browser keeps the earlier control until it is restarted.
    if (!found) WaitsForRestart(path->GetText(), "a running browser keeps this earlier control");
  }
  if (!found && files->Exists(path->GetText()) == ResultOk) {
    LogLine("no free control name: ORVCtrl1.dll to ORVCtrl8.dll are all held");
    return ResultNoFreeControlName;
  }
  LogLine("control name %s chosen", path->GetFileName());

  // The viewer folder may not exist yet; if it cannot be made, the extraction says so.
  files->CreateFolder(path->GetText());
  if (archive->SetTrustedFolder(trusted) != ResultOk) return ResultOutOfMemory;
  Result result = ResultOk;
  {
    HeldLeftoverLog leftovers(archive);
    result = archive->ExtractFile(path->GetText(), kControlEntry);
  }
  archive->SetTrustedFolder(nullptr);
  if (result != ResultOk) {
    ElementRef<String> why = MakeElement<String>();
    LogLine("control %s not written (result %d): %s", path->GetText(), result,
            ExtractionFailure(archive, result, why.Get()));
    return result;
  }
  if (RecordPath(path->GetText()) != ResultOk) return ResultOutOfMemory;
  // Looked at once more right before the library is loaded.
  if (CheckNoLinkBelow(trusted, path->GetText(), LastName::NotChecked, nullptr) != ResultOk) {
    LogLine("control %s not loaded: a link on its way", path->GetText());
    return ResultFailed;
  }
  return CallControlServer(path->GetText(), "DllRegisterServer", "registered");
}

}  // namespace ORV2
