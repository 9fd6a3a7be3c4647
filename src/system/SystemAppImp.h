#pragma once
#include <cstdint>

#include "core/ElementBase.h"
#include "system/SystemApp.h"

namespace ORV2 {

class Core;
class FileFunc;
class String;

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

  static const char* TextOf(String* field);
  // Sets field to first + second in one step: a text that cannot be composed leaves the field as
  // it was.
  Result SetJoined(String** field, const char* first, const char* second, const char* third = nullptr);
  void ReadVersion();
  const char* GetRecordedRoot();
  const char* GetDefaultRoot();
  Result ReadRegistryText(const char* keyPath, const char* valueName, int32_t root, String* target);
  void WriteRegistryText(const char* keyPath, const char* valueName, int32_t root, const char* text);
  void RemoveTempFolder();

  ModuleHandle m_instance;
  FileFunc* m_fileFunc = nullptr;
  String* m_commandText = nullptr;
  String* m_programFilesRoot = nullptr;
  String* m_mainPath = nullptr;
  String* m_toolboxFolder = nullptr;
  String* m_viewerFolder = nullptr;
  String* m_pluginFolder = nullptr;
  String* m_moduleFolder = nullptr;
  String* m_tempFolder = nullptr;
  String* m_desktopFolder = nullptr;
  String* m_appDataFolder = nullptr;
  String* m_machineName = nullptr;
  String* m_osName = nullptr;
  int32_t m_majorVersion = 0;
  int32_t m_minorVersion = 0;
};

}  // namespace ORV2
