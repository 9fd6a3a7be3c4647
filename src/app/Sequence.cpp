// The installer's entry and its sequence: start the framework, open the payload beside the
// program, run the three steps with their retry dialogs, report and shut down.
#include <cstring>

#include "app/Installer.h"
#include "app/Modes.h"
#include "app/SetupSupport.h"
#include "archive/Archive.h"
#include "core/ElementRef.h"
#include "core/MemoryBlock.h"
#include "fs/FilePath.h"
#include "kinds/Kinds.h"
#include "platform/WinApi.h"
#include "stream/Stream.h"
#include "system/SystemApp.h"
#include "text/String.h"

namespace ORV2 {

SystemApp* GetSystemApp() {
  Core* core = GetCore();
  return core != nullptr ? static_cast<SystemApp*>(core->GetService(TypeSystemApp)) : nullptr;
}

const char* GetInstallFolder() {
  SystemApp* app = GetSystemApp();
  const char* folder = app != nullptr ? app->GetViewerFolder() : nullptr;
  return IsLocalDrivePath(folder) ? folder : nullptr;
}

bool PathIs(FilePath* path, const char* head, const char* tail) {
  const char* text = path->GetText();
  if (text == nullptr) text = "";
  std::size_t headLength = std::strlen(head);
  return std::strncmp(text, head, headLength) == 0 && std::strcmp(text + headLength, tail) == 0;
}

bool FileNameIs(FilePath* path, const char* name) {
  const char* now = path->GetFileName();
  if (name == nullptr || name[0] == '\0') return now == nullptr || now[0] == '\0';
  return now != nullptr && std::strcmp(now, name) == 0;
}

Core* StartUp(void* instance, const char* commandLine, int32_t show) {
  // Constructs and claims the Core, gives the thread its slot and initialises the Core.
  Core* core = StartCore();
  if (core == nullptr) return nullptr;
  SystemApp* app = ConstructSystemApp(core, instance, commandLine, show);
  if (app == nullptr) {
    StopCore();
    return nullptr;
  }
  // Locations it could not work out stay empty; the steps check what they use.
  app->Initialise();
  // The Core owns the application object and tears it down: registered without a claim.
  core->SetService(TypeSystemApp, app);
  return core;
}

namespace {

Result RunSteps(Archive* archive) {
  while (InstallDrivers(archive) != ResultOk) {
    // Closing the dialog counts as Cancel.
    if (AskUser(SetupText::DriversFailed, MB_RETRYCANCEL) != IDRETRY) return ResultCancelled;
  }
  while (InstallActiveXControl(archive) != ResultOk) {
    int answer = AskUser(SetupText::ActiveXFailed, MB_ABORTRETRYIGNORE);
    if (answer == IDIGNORE) break;
    if (answer != IDRETRY) return ResultCancelled;
  }
  while (InstallGeckoPlugin(archive) != ResultOk) {
    int answer = AskUser(SetupText::GeckoFailed, MB_ABORTRETRYIGNORE);
    if (answer == IDIGNORE) return ResultOk;
    if (answer != IDRETRY) return ResultCancelled;
  }
  return ResultOk;
}

// Turns 32 digest bytes into lowercase hex, as CMake's file(SHA256) writes them.
void ToHex(const BYTE* bytes, char* text) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  text[64] = '\0';
}

// Lowercase for the comparison, so a digest written in capitals binds too.
bool SameDigest(const char* computed, const char* bound) {
  std::size_t i = 0;
  for (; i < 64; ++i) {
    char c = bound[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (c != computed[i]) return false;
  }
  return bound[i] == '\0';
}

// The system's provider and one SHA-256 hash, released on the way out.
class Sha256 {
 public:
  Sha256() {
    if (!CryptAcquireContextA(&m_provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) m_provider = 0;
    if (m_provider != 0 && !CryptCreateHash(m_provider, CALG_SHA_256, 0, 0, &m_hash)) m_hash = 0;
  }
  ~Sha256() {
    if (m_hash != 0) CryptDestroyHash(m_hash);
    if (m_provider != 0) CryptReleaseContext(m_provider, 0);
  }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  bool Ok() const { return m_hash != 0; }
  bool Add(const uint8_t* data, DWORD length) { return CryptHashData(m_hash, data, length, 0) != FALSE; }
  bool Finish(char* hex) {
    BYTE value[32];
    DWORD length = sizeof value;
    if (!CryptGetHashParam(m_hash, HP_HASHVAL, value, &length, 0) || length != sizeof value) return false;
    ToHex(value, hex);
    return true;
  }

 private:
  HCRYPTPROV m_provider = 0;
  HCRYPTHASH m_hash = 0;
};

// The archive file's SHA-256 in lowercase hex, read through the archive's own handle: the bytes
// checked are the bytes the steps will read.
Result DigestOf(Stream* file, char* computed) {
  constexpr uint32_t kBlock = 64 * 1024;
  uint32_t size = 0;
  if (file == nullptr || file->GetSize(&size) != ResultOk || file->SetPosition(0) != ResultOk) return ResultFailed;
  MemoryBlock block(kBlock);
  if (!block) return ResultOutOfMemory;
  Sha256 hash;
  if (!hash.Ok()) return ResultFailed;
  for (uint32_t done = 0; done < size;) {
    uint32_t want = size - done < kBlock ? size - done : kBlock;
    if (file->ReadBytes(block.Get(), want) != want || !hash.Add(block.Get(), want)) return ResultFailed;
    done += want;
  }
  return hash.Finish(computed) ? ResultOk : ResultFailed;
}

// Checks the payload against the digest it is bound to (null or empty: none) and logs its digest.
Result CheckPayload(Stream* file, const char* path, const char* digest) {
  bool bound = digest != nullptr && digest[0] != '\0';
  if (!bound && !Logging()) return ResultOk;
  char computed[65];
  Result result = DigestOf(file, computed);
  if (result != ResultOk) {
    LogLine("payload %s opened; its SHA-256 cannot be computed (result %d)", path, result);
    return result;
  }
  LogLine("payload %s opened, SHA-256 %s", path, computed);
  if (bound && !SameDigest(computed, digest)) {
    LogLine("payload refused: this installer is bound to SHA-256 %s", digest);
    return ResultFailed;
  }
  return ResultOk;
}

}  // namespace

Result RunInstall(const char* archivePath, const char* boundDigest) {
  if (GetSystemApp() == nullptr) return ResultFailed;
  // Where to install, from the machine's record alone; a root that is refused ends the install
  // before anything is written.
  Result located = UseMachineInstallRoot();
  if (located != ResultOk) return located;
  ElementRef<String> path = MakeElement<String>();
  if (!path) return ResultOutOfMemory;
  if (path->SetText(archivePath) != ResultOk) return ResultOutOfMemory;
  ElementRef<Archive> archive = MakeElement<Archive>();
  if (!archive) return ResultOutOfMemory;

  Result result = archive->SetMode(Archive::ModeRead);
  if (result != ResultOk) return result;
  // The archive opens the file once and holds it, readable by others but not writable, deletable
  // or renamable, until Close. A bound program checks what it holds before any step runs, so the
  // payload it checked is the one it installs.
  result = archive->Open(path->GetText());
  if (result != ResultOk) LogLine("payload %s not opened (result %d)", path->GetText(), result);
  if (result == ResultOk) result = CheckPayload(archive->GetFileStream(), path->GetText(), boundDigest);
  if (result == ResultOk) result = RunSteps(archive.Get());
  archive->Close();
  return result;
}

namespace {

// Reports the sequence's outcome; the user's cancel and success show nothing.
void Report(Result result) {
  if (result == ResultOk || result == ResultCancelled || !ShowsBoxes()) return;
  SystemApp* app = GetSystemApp();
  const char* text = result == ResultOutOfMemory ? SetupText::OutOfMemory : SetupText::UnknownError;
  if (app != nullptr) {
    app->ShowError(text, nullptr);
  } else {
    // Without the application object the framework never started: say so all the same.
    MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONERROR);
  }
}

}  // namespace

Result InstallFromProgramFolder(const char* boundDigest) {
  SystemApp* app = GetSystemApp();
  // Without the application object nothing can be shown either.
  if (app == nullptr) return ResultFailed;
  Result result = ResultFailed;
  ElementRef<String> payload = MakeElement<String>();
  const char* folder = app->GetModuleFolder();
  // Without the program's folder the payload would be looked for relative to the current folder,
  // which is not where it lies.
  if (payload && folder != nullptr && folder[0] != '\0' && payload->SetText(folder) == ResultOk &&
      payload->AppendText(SetupText::PayloadName) == ResultOk) {
    result = RunInstall(payload->GetText(), boundDigest);
  }
  payload.Reset();
  Report(result);
  return result;
}

int SetupMain(void* instance, const char* commandLine, int32_t show, const char* boundDigest) {
  SetupOptions options;
  Result understood = ParseOptions(commandLine, options);
  if (understood == ResultOk && options.help) return ShowSwitches();
  BeginRun(options);
  Core* core = StartUp(instance, commandLine, show);
  if (core == nullptr) {
    // Nothing was installed: a start that failed is a failure, not a success. Its causes are
    // storage the framework could not get.
    Report(ResultOutOfMemory);
    EndRun(-1);
    return -1;
  }
  Result result = ResultFailed;
  if (understood != ResultOk) {
    // A switch nobody knows: nothing is installed on defaults the administrator did not ask for.
    LogLine("unknown switch %s: nothing done", options.unknown);
    Report(result);
  } else if (options.uninstall) {
    result = UninstallFromMachine();
    Report(result);
  } else {
    result = InstallFromProgramFolder(boundDigest);
    if (result == ResultOk) RegisterUninstall();
  }
  StopCore();
  EndRun(result == ResultOk ? 0 : -1);
  return result == ResultOk ? 0 : -1;
}

}  // namespace ORV2
