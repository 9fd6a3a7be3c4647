// A short tour of the framework: a thread's Core, texts, a text utility, a memory stream, and the
// install locations the application object works out on this machine.
#include <cstdio>

#include "core/Core.h"
#include "core/ElementRef.h"
#include "kinds/Kinds.h"
#include "stream/MemoryStream.h"
#include "stream/Stream.h"
#include "system/SystemApp.h"
#include "text/IO.h"
#include "text/String.h"
#include "text/StringUtil.h"

using namespace ORV2;

namespace {

// Prints the cause on standard error and stops the Core that main started, so each early exit
// after a successful start also shuts the framework down; returns 1 as main's exit status.
int Fail(const char* what) {
  std::fprintf(stderr, "orv2demo: %s\n", what);
  StopCore();
  return 1;
}

}  // namespace

int main() {
  // No Core means nothing to stop, so this failure returns directly instead of going through Fail.
  Core* core = StartCore();
  if (core == nullptr) {
    std::fprintf(stderr, "orv2demo: the framework could not start\n");
    return 1;
  }
  std::printf("Core started (type %u, slot %d)\n", core->GetType(), core->GetParameter());

  {
    ElementRef<String> name = MakeElement<String>();
    ElementRef<StringUtil> util = MakeElement<StringUtil>();
    ElementRef<MemoryStream> memory = MakeElement<MemoryStream>();
    // An ElementRef tests false when MakeElement built nothing of that kind.
    if (!name || !util || !memory) return Fail("an element kind is not built yet");

    // The C literal "\\" is one backslash, so the text becomes Engine01\orvcore.dll once the
    // append is done.
    name->SetText("Engine01\\");
    name->AppendText("orvcore.dll");
    std::printf("String: \"%s\" (%d bytes)\n", name->GetText(), name->GetLength());

    const char* cursor = name->GetText();
    // The prefix differs from the text in letter case, so the line prints only if SkipPrefix
    // matches without regard to case; on a match cursor is moved past the prefix, leaving
    // orvcore.dll.
    if (util->SkipPrefix(&cursor, "ENGINE01\\") == ResultOk) {
      std::printf("StringUtil: prefix \"ENGINE01\\\" matched, the rest is \"%s\"\n", cursor);
    }
    char number[16];
    // Written as -2147483647 - 1 because 2147483648 does not fit an int, so negating it as a
    // literal is not INT32_MIN; the 16-byte buffer holds the 11 characters of -2147483648 and the
    // terminator.
    util->FormatInt(-2147483647 - 1, number, sizeof number);
    std::printf("StringUtil: FormatInt(INT32_MIN) = %s\n", number);

    Stream* stream = QueryInterfaceOf<Stream>(memory.Get());
    IO* io = QueryInterfaceOf<IO>(name.Get());
    if (stream == nullptr || io == nullptr) return Fail("an interface is missing");
    io->WriteTo(stream, 0);
    // Starts at 0, so the line reports 0 if GetSize does not set it.
    uint32_t size = 0;
    stream->GetSize(&size);
    std::printf("MemoryStream: the String's record takes %u bytes\n", size);

    ElementRef<String> copy = MakeElement<String>();
    if (!copy) return Fail("no String");
    // Reading starts at position 0, where WriteTo put the record.
    stream->SetPosition(0);
    QueryInterfaceOf<IO>(copy.Get())->ReadFrom(stream, 0);
    // GetText can return null, so the message falls back to "(no text)".
    std::printf("Read back: \"%s\"\n", copy->GetText() != nullptr ? copy->GetText() : "(no text)");
  }

  // The application service, built and registered as the installer's entry does; the Core's
  // teardown takes it down with its temporary folder.
  SystemApp* app = ConstructSystemApp(core, nullptr, "orv2demo", 1);
  if (app == nullptr) return Fail("no application object");
  app->Initialise();
  core->SetService(TypeSystemApp, app);
  // A null text is shown as (none), with each label padded to 22 columns.
  auto show = [](const char* what, const char* text) { std::printf("  %-22s %s\n", what, text != nullptr ? text : "(none)"); };
  std::printf("SystemApp: install locations on this machine\n");
  show("install root", app->GetInstallRoot(SystemApp::InstallRoot));
  // Each text is shown before the next call, which may replace it.
  const char* recorded = app->GetInstallRoot(SystemApp::RecordedInstallRoot);
  // An empty recorded root is shown as a note that the default root applies.
  show("  recorded (MainPath)", recorded != nullptr && recorded[0] != '\0' ? recorded : "(none: the default root)");
  show("  default root", app->GetInstallRoot(SystemApp::DefaultInstallRoot));
  show("viewer folder", app->GetViewerFolder());
  show("toolbox folder", app->GetToolboxFolder());
  show("plug-in folder", app->GetPluginFolder());
  show("module folder", app->GetModuleFolder());
  show("temporary folder", app->GetTempFolder());
  show("desktop folder", app->GetDesktopFolder());
  show("application data", app->GetAppDataFolder());
  show("machine name", app->GetMachineName());
  show("operating system", app->GetOsName());
  std::printf("  %-22s %d.%d\n", "version", app->GetOsMajorVersion(), app->GetOsMinorVersion());

  // Runs after the block above has closed, so the elements held there are released before the Core
  // stops.
  StopCore();
  std::printf("Core stopped (the application's temporary folder removed)\n");
  return 0;
}
