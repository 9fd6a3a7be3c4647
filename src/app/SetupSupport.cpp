// What the installer's steps share: the application service, the viewer folder, and the opening
// of the steps that write below it.
#include "app/SetupSupport.h"

#include <cstring>

#include "app/InstallRecord.h"
#include "app/Modes.h"
#include "archive/Archive.h"
#include "platform/WinApi.h"
#include "system/SystemApp.h"

namespace ORV2 {

// The SystemApp registered with the thread's Core, or null when the thread has no Core or no such
// service.
SystemApp* GetSystemApp() {
  Core* core = GetCore();
  return core != nullptr ? static_cast<SystemApp*>(core->GetService(TypeSystemApp)) : nullptr;
}

const char* GetInstallFolder() {
  SystemApp* app = GetSystemApp();
  const char* folder = app != nullptr ? app->GetViewerFolder() : nullptr;
  // A viewer folder that fails IsLocalDrivePath is returned as null, so each step fails instead of
  // writing relative to the current folder.
  return IsLocalDrivePath(folder) ? folder : nullptr;
}

// The order matters: note which folders below the trusted one are missing, make the install root,
// hold the folders, then record those that exist now, so the uninstall later removes only folders
// this run made.
Result OpenViewerStep(const char* subfolder, ViewerStepStart& start) {
  start.viewer = GetInstallFolder();
  if (GetSystemApp() == nullptr || start.viewer == nullptr) return ResultFailed;
  start.path = MakeElement<FilePath>();
  start.files = MakeElement<FileFunc>();
  start.trusted = MakeElement<String>();
  if (!start.path || !start.files || !start.trusted) return ResultOutOfMemory;
  if (start.path->SetText(start.viewer) != ResultOk) return ResultOutOfMemory;
  // subfolder must not be null; an empty one leaves path at the viewer folder itself.
  if (subfolder[0] != '\0' && start.path->AppendFolder(subfolder) != ResultOk) return ResultOutOfMemory;
  Result trust = GetInstallTrust(start.viewer, start.trusted.Get());
  if (trust != ResultOk) return trust;
  const char* trusted = start.trusted->GetText();
  // A missing trusted folder fails the step before anything is made.
  if (GetFileAttributesA(trusted) == INVALID_FILE_ATTRIBUTES) {
    LogLine("%s not written: the trusted folder %s is missing (%s)", start.path->GetText(), trusted,
            WindowsErrorText(GetLastError()).text);
    return ResultFailed;
  }
  // The folders missing now below the trusted one are the install's once made.
  ElementRef<String> missing = MakeElement<String>();
  if (!missing || missing->SetText("") != ResultOk) return ResultOutOfMemory;
  // The scan starts at trusted's length, so path must begin with trusted's text. For example,
  // trusted "C:\" and path "C:\Apps\Orvello\" give the prefixes "C:\Apps\" and "C:\Apps\Orvello\".
  for (const char* at = start.path->GetText() + std::strlen(trusted); *at != '\0'; ++at) {
    if (*at != '\\') continue;
    ElementRef<String> folder = MakeElement<String>();
    if (!folder || folder->SetText(start.path->GetText()) != ResultOk) return ResultOutOfMemory;
    // The length counts up to and including the backslash, so each prefix names its folder with
    // the trailing backslash.
    folder->Truncate(static_cast<int32_t>(at + 1 - start.path->GetText()));
    if (GetFileAttributesA(folder->GetText()) == INVALID_FILE_ATTRIBUTES &&
        (missing->AppendText(folder->GetText()) != ResultOk || missing->AppendText("\n") != ResultOk)) {
      return ResultOutOfMemory;
    }
  }
  Result made = MakeInstallRoot(start.viewer);
  if (made != ResultOk) return made;
  // Everything the step writes, deletes, moves or loads lies below: a link on the way would send
  // it anywhere. The folders are held while the step runs; a retry holds them again.
  FileCause cause;
  if (start.held.Hold(trusted, start.path->GetText(), true, &cause) != ResultOk) {
    // Said with the folder where the link lies, when one does.
    ElementRef<String> at = MakeElement<String>();
    // FindLinkOnTheWay also returns ResultOk when no prefix is linked and leaves the full path in
    // at. The second test makes sure the message names a link only where one was found.
    if (at && FindLinkOnTheWay(trusted, start.path->GetText(), at.Get()) == ResultOk &&
        !NoLinkOnTheWay(trusted, at->GetText())) {
      LogLine("%s not written: %s is a link or junction (below the trusted folder %s)", start.path->GetText(),
              at->GetText(), trusted);
    } else {
      LogLine("%s not used: %s", start.path->GetText(), cause.text != nullptr ? cause.text : "it cannot be held");
    }
    return ResultFailed;
  }
  ElementRef<String> line = MakeElement<String>();
  if (!line) return ResultOutOfMemory;
  // A folder listed as missing that exists now was made by this run. Folders that are still
  // missing are not recorded.
  for (const char* at = missing->GetText(); NextLine(&at, line.Get()) == ResultOk;) {
    if (GetFileAttributesA(line->GetText()) != INVALID_FILE_ATTRIBUTES && RecordPath(line->GetText()) != ResultOk) {
      return ResultOutOfMemory;
    }
  }
  return ResultOk;
}

// The archive reports held leftovers to this object until the destructor clears it, so the archive
// must outlive this object.
HeldLeftoverLog::HeldLeftoverLog(Archive* archive) : m_archive(archive) { m_archive->SetHeldLeftovers(this); }

HeldLeftoverLog::~HeldLeftoverLog() { m_archive->SetHeldLeftovers(nullptr); }

void HeldLeftoverLog::Held(const char* path, uint32_t error) {
  LogLine("leftover %s of an earlier run kept: it cannot be deleted (%s)", path, WindowsErrorText(error).text);
}

// The text is built as file, ": ", the engine's text, " (" Windows' text ")", and then the link.
// Any append that fails returns "out of memory". A returned why text stays valid only while why is
// unchanged.
const char* ExtractionFailure(Archive* archive, Result result, String* why) {
  constexpr const char* kOutOfMemory = "out of memory";
  ArchiveFailure failure;
  if (result == ResultOutOfMemory || why == nullptr) return kOutOfMemory;
  if (archive->GetLastFailure(&failure) != ResultOk || failure.text == nullptr) return "no cause known";
  bool kept = why->SetText(failure.file != nullptr ? failure.file : "") == ResultOk &&
              why->AppendText(failure.file != nullptr ? ": " : "") == ResultOk && why->AppendText(failure.text) == ResultOk;
  if (kept && failure.error != 0) {
    kept = why->AppendText(" (") == ResultOk && why->AppendText(WindowsErrorText(failure.error).text) == ResultOk &&
           why->AppendText(")") == ResultOk;
  }
  if (kept && failure.link != nullptr) {
    kept = why->AppendText(" (") == ResultOk && why->AppendText(failure.link) == ResultOk &&
           why->AppendText(" is a link or junction)") == ResultOk;
  }
  return kept ? why->GetText() : kOutOfMemory;
}

// Each backslash past trusted's length is set to '\0' in turn, so the prefix can be checked in
// place, and is then restored. At the first linked prefix, at is cut to that folder without its
// backslash. When no prefix is linked, at keeps the whole path.
Result FindLinkOnTheWay(const char* trusted, const char* path, String* at) {
  if (at->SetText(path) != ResultOk) return ResultOutOfMemory;
  char* text = at->GetText();
  for (std::size_t i = std::strlen(trusted); text[i] != '\0'; ++i) {
    if (text[i] != '\\') continue;
    text[i] = '\0';
    bool linked = !NoLinkOnTheWay(trusted, text);
    text[i] = '\\';
    if (linked) return at->Truncate(static_cast<int32_t>(i));
  }
  return ResultOk;
}

}  // namespace ORV2
