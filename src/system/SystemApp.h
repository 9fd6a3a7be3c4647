#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

class Core;

// The running program's module, as Windows hands it to the entry point (an HINSTANCE/HMODULE);
// kept opaque so that this interface needs no system header.
using ModuleHandle = void*;

// The application service (type id 11): one per Core, built by the entry code (not by the
// factory) and registered in the Core's service table. It works out the install and system
// locations once, at Initialise, shows the user-facing message boxes and owns a temporary
// folder for this run, which it empties and removes when it is torn down.
class SystemApp : public Element {
 public:
  static constexpr uint32_t TypeId = TypeSystemApp;

  // Kinds of GetInstallRoot and SetInstallRoot.
  static constexpr int32_t InstallRoot = 0;        // the registry's root, else the default root
  static constexpr int32_t DefaultInstallRoot = 1; // program-files folder + "Orvello\"
  static constexpr int32_t RecordedInstallRoot = 2;  // "MainPath" alone (empty text when none)

  virtual int32_t GetOsMajorVersion() = 0;
  virtual int32_t GetOsMinorVersion() = 0;
  virtual ModuleHandle GetInstance() = 0;
  virtual void SetInstance(ModuleHandle instance) = 0;
  // Message boxes without an owner window; the result is MessageBoxA's. A null caption gives
  // "Error" (with the error icon) and "Info" (no icon).
  virtual int32_t ShowError(const char* text, const char* caption) = 0;
  virtual int32_t ShowInfo(const char* text, const char* caption) = 0;
  // Deletes the files directly inside the temporary folder; subfolders and hidden files stay.
  virtual Result ClearTempFolder() = 0;
  // Opens a file with its associated program; 0 whatever the outcome.
  virtual Result OpenDocument(const char* file) = 0;
  // Waits until input or a message arrives for the thread, or the time is up; the result is
  // MsgWaitForMultipleObjects'.
  virtual uint32_t WaitForInput(uint32_t milliseconds) = 0;

  // Every text getter gives the field's text or null; the pointer stays valid until the field is
  // set again or the application is torn down. Every text setter takes a text or null (which
  // empties the field) and gives 0, or 1 when a String could not be created.
  virtual const char* GetCommandText() = 0;
  virtual Result SetCommandText(const char* text) = 0;
  virtual const char* GetModuleFolder() = 0;
  virtual Result SetModuleFolder(const char* text) = 0;
  virtual const char* GetMachineName() = 0;
  virtual Result SetMachineName(const char* text) = 0;
  virtual const char* GetOsName() = 0;
  virtual Result SetOsName(const char* text) = 0;
  // InstallRoot, DefaultInstallRoot or RecordedInstallRoot; null for any other kind, and when the
  // registry could not be read for lack of storage (a root that could not be read is not taken for
  // one that is not recorded). The recorded root is used exactly as stored. Reading the registry
  // creates the empty key "Software\Orvello" where it is missing.
  virtual const char* GetInstallRoot(int32_t kind) = 0;
  // InstallRoot and DefaultInstallRoot keep the text as the default root (until the next
  // GetInstallRoot(DefaultInstallRoot) works it out again); RecordedInstallRoot writes it as
  // "MainPath" under the current user and then the machine. Other kinds do nothing.
  virtual void SetInstallRoot(const char* text, int32_t kind) = 0;
  virtual const char* GetToolboxFolder() = 0;
  virtual Result SetToolboxFolder(const char* text) = 0;
  virtual const char* GetViewerFolder() = 0;
  virtual Result SetViewerFolder(const char* text) = 0;
  virtual const char* GetPluginFolder() = 0;
  virtual Result SetPluginFolder(const char* text) = 0;
  virtual const char* GetTempFolder() = 0;
  virtual Result SetTempFolder(const char* text) = 0;
  virtual const char* GetDesktopFolder() = 0;
  virtual Result SetDesktopFolder(const char* text) = 0;
  virtual const char* GetAppDataFolder() = 0;
  virtual Result SetAppDataFolder(const char* text) = 0;
};

// Constructs the application object for the entry code: it keeps the instance handle, and the
// command text only when showFlag is greater than 0. The element is floating (nobody has claimed
// it) and not yet initialised; null when it cannot be constructed. The entry code calls its
// Initialise and registers it with the Core under type id 11, which then owns it.
SystemApp* ConstructSystemApp(Core* core, ModuleHandle instance, const char* commandText, int32_t showFlag);

}  // namespace ORV2
