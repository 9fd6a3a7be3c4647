// orvpack: builds payload archives from folders and lists, checks, prints and unpacks them.
// Paths on the command line are host paths; they become the framework's paths at the edge.
#include <cstdint>
#include <cstring>
#include <new>

#include "Commands.h"
#include "Console.h"
#include "HostMemory.h"
#include "core/Core.h"
#include "kinds/Kinds.h"

namespace {

using namespace OrvPack;

const char kUsage[] =
    "usage: orvpack create [--version N] [--revision N] ARCHIVE FOLDER\n"
    "       orvpack list ARCHIVE\n"
    "       orvpack extract ARCHIVE DEST [PREFIX]\n"
    "       orvpack cat ARCHIVE NAME\n"
    "       orvpack verify ARCHIVE\n"
    "\n"
    "  create   packs every non-hidden file below FOLDER, named by its path relative to FOLDER\n"
    "           (backslashes), into ARCHIVE, replacing a file there; N is decimal or 0x-hexadecimal,\n"
    "           from 0 to 65535 (defaults: version 0x0100, revision 0x005C)\n"
    "  list     one line per entry: name, tab, length, tab, stored frame size\n"
    "  extract  writes the entries whose names begin with PREFIX (letter case ignored; all entries\n"
    "           without PREFIX) below DEST, named by the rest of their names\n"
    "  cat      writes the contents of the entry NAME to standard output\n"
    "  verify   decompresses every entry and names each damaged one\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong usage.\n";

int Usage(const char* problem) {
  if (problem != nullptr) {
    WriteStderr("orvpack: ");
    WriteStderr(problem);
    WriteStderr("\n");
  }
  WriteStderr(kUsage);
  return ExitUsage;
}

// A 16-bit header word, decimal or 0x-hexadecimal.
bool ParseWord(const char* text, uint16_t* value) {
  uint32_t result = 0;
  unsigned base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    char c = *text;
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    result = result * base + digit;
    if (result > 0xFFFF) return false;
  }
  *value = static_cast<uint16_t>(result);
  return true;
}

int RunCreate(int count, char** arguments) {
  CreateOptions options;
  const char* positional[2] = {nullptr, nullptr};
  int positionals = 0;
  for (int i = 0; i < count; ++i) {
    const char* argument = arguments[i];
    bool version = std::strcmp(argument, "--version") == 0;
    bool revision = std::strcmp(argument, "--revision") == 0;
    if (version || revision) {
      uint16_t value = 0;
      if (i + 1 >= count) return Usage(version ? "--version needs a number" : "--revision needs a number");
      if (!ParseWord(arguments[++i], &value)) {
        return Usage(version ? "--version takes a number from 0 to 65535" : "--revision takes a number from 0 to 65535");
      }
      (version ? options.hasVersion : options.hasRevision) = true;
      (version ? options.version : options.revision) = value;
    } else if (argument[0] == '-' && argument[1] == '-') {
      return Usage("create: unknown option");
    } else if (positionals < 2) {
      positional[positionals++] = argument;
    } else {
      return Usage("create takes ARCHIVE and FOLDER");
    }
  }
  if (positionals != 2) return Usage("create takes ARCHIVE and FOLDER");
  return Create(positional[0], positional[1], options);
}

int Dispatch(int argc, char** argv) {
  const char* command = argv[1];
  int count = argc - 2;
  char** arguments = argv + 2;
  if (std::strcmp(command, "create") == 0) return RunCreate(count, arguments);
  if (std::strcmp(command, "list") == 0) return count == 1 ? List(arguments[0]) : Usage("list takes ARCHIVE");
  if (std::strcmp(command, "verify") == 0) return count == 1 ? Verify(arguments[0]) : Usage("verify takes ARCHIVE");
  if (std::strcmp(command, "cat") == 0) {
    return count == 2 ? Cat(arguments[0], arguments[1]) : Usage("cat takes ARCHIVE and NAME");
  }
  if (std::strcmp(command, "extract") == 0) {
    if (count != 2 && count != 3) return Usage("extract takes ARCHIVE, DEST and an optional PREFIX");
    return Extract(arguments[0], arguments[1], count == 3 ? arguments[2] : nullptr);
  }
  return Usage("unknown command");
}

}  // namespace

int main(int argc, char** argv) {
  KeepLargeBlocksOutOfTheHeap();
  SetStdoutBinary();
  if (argc < 2) return Usage(nullptr);
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    Usage(nullptr);
    return ExitOk;
  }
  if (ORV2::StartCore() == nullptr) {
    Report("orvpack", "the framework cannot start");
    return ExitFailed;
  }
  int status = ExitFailed;
  try {
    status = Dispatch(argc, argv);
  } catch (const std::bad_alloc&) {
    Report("orvpack", "out of memory");
    status = ExitFailed;
  }
  ORV2::StopCore();
  return status;
}
