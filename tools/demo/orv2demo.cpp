// A short tour of the framework: a thread's Core, texts, a text utility and a memory stream.
#include <cstdio>

#include "core/Core.h"
#include "core/ElementRef.h"
#include "kinds/Kinds.h"
#include "stream/MemoryStream.h"
#include "stream/Stream.h"
#include "text/IO.h"
#include "text/String.h"
#include "text/StringUtil.h"

using namespace ORV2;

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "orv2demo: %s\n", what);
  StopCore();
  return 1;
}

}  // namespace

int main() {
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
    if (!name || !util || !memory) return Fail("an element kind is not built yet");

    name->SetText("Engine01\\");
    name->AppendText("orvcore.dll");
    std::printf("String: \"%s\" (%d bytes)\n", name->GetText(), name->GetLength());

    const char* cursor = name->GetText();
    if (util->SkipPrefix(&cursor, "ENGINE01\\") == ResultOk) {
      std::printf("StringUtil: prefix \"ENGINE01\\\" matched, the rest is \"%s\"\n", cursor);
    }
    char number[16];
    util->FormatInt(-2147483647 - 1, number, sizeof number);
    std::printf("StringUtil: FormatInt(INT32_MIN) = %s\n", number);

    Stream* stream = QueryInterfaceOf<Stream>(memory.Get());
    IO* io = QueryInterfaceOf<IO>(name.Get());
    if (stream == nullptr || io == nullptr) return Fail("an interface is missing");
    io->WriteTo(stream, 0);
    uint32_t size = 0;
    stream->GetSize(&size);
    std::printf("MemoryStream: the String's record takes %u bytes\n", size);

    ElementRef<String> copy = MakeElement<String>();
    if (!copy) return Fail("no String");
    stream->SetPosition(0);
    QueryInterfaceOf<IO>(copy.Get())->ReadFrom(stream, 0);
    std::printf("Read back: \"%s\"\n", copy->GetText() != nullptr ? copy->GetText() : "(no text)");
  }

  StopCore();
  std::printf("Core stopped\n");
  return 0;
}
