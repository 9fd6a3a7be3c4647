#pragma once
#include <cstdint>

#include "core/ElementBase.h"
#include "core/ElementRef.h"
#include "fs/FileFunc.h"
#include "fs/HeldFolders.h"
#include "system/SystemApp.h"
#include "text/String.h"

namespace ORV2 {

class Core;

class SystemAppImp : public ElementBase<SystemApp> {
 public:
  // Keeps the command text only when showFlag is greater than 0.
  SystemAppImp(Core* core, ModuleHandle instance, const char* commandText, int32_t showFlag);

  // Element
  Result Initialise() override;
  Result Destroy() override;
  uint32_t GetType() override { return TypeSystemApp; }

  // SystemApp
  int32_t GetOsMajorVersion() override { return m_majorVersion; }
  int32_t GetOsMinorVersion() override { return m_minorVersion; }
  ModuleHandle GetInstance() override { return m_instance; }
  void SetInstance(ModuleHandle instance) override { m_instance = instance; }
  int32_t ShowError(const char* text, const char* caption) override;
  int32_t ShowInfo(const char* text, const char* caption) override;
  Result ClearTempFolder() override;
  Result OpenDocument(const char* file) override;
  uint32_t WaitForInput(uint32_t milliseconds) override;
  const char* GetCommandText() override { return TextOf(m_commandText); }
  Result SetCommandText(const char* text) override;
  const char* GetModuleFolder() override { return TextOf(m_moduleFolder); }
  Result SetModuleFolder(const char* text) override;
  const char* GetMachineName() override { return TextOf(m_machineName); }
  Result SetMachineName(const char* text) override;
  const char* GetOsName() override { return TextOf(m_osName); }
  Result SetOsName(const char* text) override;
  const char* GetInstallRoot(int32_t kind) override;
  void SetInstallRoot(const char* text, int32_t kind) override;
  const char* GetToolboxFolder() override { return TextOf(m_toolboxFolder); }
  Result SetToolboxFolder(const char* text) override;
  const char* GetViewerFolder() override { return TextOf(m_viewerFolder); }
  Result SetViewerFolder(const char* text) override;
  const char* GetPluginFolder() override { return TextOf(m_pluginFolder); }
  Result SetPluginFolder(const char* text) override;
  const char* GetTempFolder() override { return TextOf(m_tempFolder); }
  Result SetTempFolder(const char* text) override;
  const char* GetDesktopFolder() override { return TextOf(m_desktopFolder); }
  Result SetDesktopFolder(const char* text) override;
  const char* GetAppDataFolder() override { return TextOf(m_appDataFolder); }
  Result SetAppDataFolder(const char* text) override;

 private:
  ~SystemAppImp() override = default;

  // Tries one new name for this run's temporary folder; 0 only when this call created the folder.
  // After a failure the temporary folder is empty.
  Result CreateTempFolder();

  static const char* TextOf(const ElementField<String>& field);
  // Sets field to first + second in one step: a text that cannot be composed leaves the field as
  // it was.
  Result SetJoined(ElementField<String>& field, const char* first, const char* second, const char* third = nullptr);
  void ReadVersion();
  const char* GetRecordedRoot();
  const char* GetDefaultRoot();
  Result ReadRegistryText(const char* keyPath, const char* valueName, int32_t root, String* target);
  void WriteRegistryText(const char* keyPath, const char* valueName, int32_t root, const char* text);
  void RemoveTempFolder();

  // This run's temporary folder is known by its identity as well as by its name, and held open
  // without delete sharing from its creation to teardown, so that where the system honours sharing
  // nobody can rename it and put a link in its place. Teardown touches the folder only while its
  // name still opens as that same folder and is no link.
  // Holds the folder the path (without a trailing separator) names, below the system's temporary
  // folder, through the held-folder walk (fs/HeldFolders.h); false when it cannot be held.
  bool HoldTempFolder(const char* path);
  void ReleaseTempHold();
  // Whether the temporary folder's name still names the held folder: a folder, no link or other
  // reparse point, of the same identity.
  bool TempFolderIsHeld();

  ModuleHandle m_instance;
  ElementField<FileFunc> m_fileFunc;
  ElementField<String> m_commandText;
  ElementField<String> m_programFilesRoot;
  ElementField<String> m_mainPath;
  ElementField<String> m_toolboxFolder;
  ElementField<String> m_viewerFolder;
  ElementField<String> m_pluginFolder;
  ElementField<String> m_moduleFolder;
  ElementField<String> m_tempFolder;
  ElementField<String> m_desktopFolder;
  ElementField<String> m_appDataFolder;
  ElementField<String> m_machineName;
  ElementField<String> m_osName;
  HeldFolders m_tempHeld;  // the run's temporary folder, held from its creation to teardown
  int32_t m_majorVersion = 0;
  int32_t m_minorVersion = 0;
};

}  // namespace ORV2
