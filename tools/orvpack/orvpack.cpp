// orvpack: builds payload archives from folders and lists, checks, prints and unpacks them.
// Paths on the command line are host paths; they become the framework's paths at the edge.
#include <cstdint>
#include <cstring>
#include <new>

#include "Commands.h"
#include "Console.h"
#include "FrameCompressor.h"
#include "HostMemory.h"
#include "core/Core.h"
#include "kinds/Kinds.h"

namespace {

using namespace OrvPack;

// Printed whole after every usage problem and for --help, so the help text and the messages about
// wrong usage always come together.
const char kUsage[] =
    "usage: orvpack create [-j N] [--best] [--lzma] [--version N] [--revision N] ARCHIVE FOLDER\n"
    "       orvpack list ARCHIVE\n"
    "       orvpack extract ARCHIVE DEST [PREFIX]\n"
    "       orvpack cat ARCHIVE NAME\n"
    "       orvpack verify ARCHIVE\n"
    "\n"
    "  create   packs every non-hidden file below FOLDER, named by its path relative to FOLDER\n"
    "           (backslashes), into ARCHIVE, replacing a file there; N is decimal or 0x-hexadecimal,\n"
    "           from 0 to 65535 (defaults: version 0x0100, revision 0x005C); -j N compresses N files\n"
    "           at once, 1 to 256 (default: one per processor), the archive the same for every N;\n"
    "           --best compresses harder and slower (libdeflate; not in every build), for the same\n"
    "           readers; --lzma packs each file in an LZMA frame (smaller, slower to make; readers\n"
    "           from before LZMA frames refuse them), with --best the smaller of the two frames;\n"
    "           links, FIFOs, devices and sockets, names that extract would refuse and files of\n"
    "           4 GiB or more are refused\n"
    "  list     one line per entry: name, tab, length, tab, stored frame size\n"
    "  extract  writes the entries whose names begin with PREFIX (letter case ignored; all entries\n"
    "           without PREFIX) below DEST, named by the rest of their names\n"
    "  cat      writes the contents of the entry NAME to standard output\n"
    "  verify   decompresses every entry and names each damaged one\n"
    "\n"
    "Names are shown with each byte below 0x20, the byte 0x7F and '<' written as '<', two\n"
    "hexadecimal digits and '>' (a newline in a name: <0A>).\n"
    "Exit status: 0 success, 1 failure, 2 wrong usage.\n";

// More threads than this would only hold more files in memory.
constexpr uint16_t kMaxThreads = 256;

// Writes the problem, if any, with the tool's prefix, then the full usage, and returns ExitUsage;
// main ignores that return for --help and exits with ExitOk instead.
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
  // Holds the value in 32 bits and checks it after each digit, so it stays at most 0xFFFF * 16 +
  // 15 and cannot wrap before the check.
  uint32_t result = 0;
  unsigned base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  // An empty string, or "0x" with no digits, is refused; this is also how a -j with no number
  // after it is reported.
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
    // For "65536": after "6553" the value is 6553, and the next digit gives 65536, which is over
    // 0xFFFF, so the text is refused rather than cut to 16 bits.
    if (result > 0xFFFF) return false;
  }
  *value = static_cast<uint16_t>(result);
  return true;
}

// Options are read in any order and mixed with the two positionals; a repeated option overrides
// the earlier one, and the first refusal ends parsing with a usage error.
int RunCreate(int count, char** arguments) {
  CreateOptions options;
  const char* positional[2] = {nullptr, nullptr};
  int positionals = 0;
  for (int i = 0; i < count; ++i) {
    const char* argument = arguments[i];
    bool version = std::strcmp(argument, "--version") == 0;
    bool revision = std::strcmp(argument, "--revision") == 0;
    if (std::strncmp(argument, "-j", 2) == 0) {
      // "-j N" or "-jN".
      const char* number = argument[2] != '\0' ? argument + 2 : (i + 1 < count ? arguments[++i] : "");
      uint16_t value = 0;
      // Zero is refused as well as values over kMaxThreads, since create needs at least one
      // thread.
      if (!ParseWord(number, &value) || value < 1 || value > kMaxThreads) {
        return Usage("-j takes a number of files from 1 to 256");
      }
      options.threads = value;
    } else if (std::strcmp(argument, "--best") == 0) {
      // Refused rather than ignored: an archive packed without it would pass for a --best one.
      if (!BestCompressionBuiltIn()) {
        WriteStderr("orvpack: --best: this orvpack is built without libdeflate\n");
        return ExitUsage;
      }
      options.best = true;
    } else if (std::strcmp(argument, "--lzma") == 0) {
      options.lzma = true;
    } else if (version || revision) {
      uint16_t value = 0;
      // The value must be the next argument; unlike -j, a joined form such as "--version5" falls
      // through to the unknown-option branch.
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

// argv[1] exists because main returns early when argc < 2; count and arguments cover what follows
// the command.
int Dispatch(int argc, char** argv) {
  const char* command = argv[1];
  int count = argc - 2;
  char** arguments = argv + 2;
  if (std::strcmp(command, "create") == 0) return RunCreate(count, arguments);
  // Each command needs an exact number of arguments; any other count is a usage error rather than
  // a failure.
  if (std::strcmp(command, "list") == 0) return count == 1 ? List(arguments[0]) : Usage("list takes ARCHIVE");
  if (std::strcmp(command, "verify") == 0) return count == 1 ? Verify(arguments[0]) : Usage("verify takes ARCHIVE");
  if (std::strcmp(command, "cat") == 0) {
    return count == 2 ? Cat(arguments[0], arguments[1]) : Usage("cat takes ARCHIVE and NAME");
  }
  if (std::strcmp(command, "extract") == 0) {
    if (count != 2 && count != 3) return Usage("extract takes ARCHIVE, DEST and an optional PREFIX");
    // Without PREFIX a null pointer is passed, which means all entries.
    return Extract(arguments[0], arguments[1], count == 3 ? arguments[2] : nullptr);
  }
  return Usage("unknown command");
}

}  // namespace

int main(int argc, char** argv) {
  KeepLargeBlocksOutOfTheHeap();
  SetStdoutBinary();
  // Usage and --help are handled before the framework starts, so they work even when StartCore
  // would fail.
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
  // Only bad_alloc is caught, so that StopCore still runs and out of memory ends with ExitFailed;
  // other exceptions are not caught here.
  try {
    status = Dispatch(argc, argv);
  } catch (const std::bad_alloc&) {
    Report("orvpack", "out of memory");
    status = ExitFailed;
  }
  // Runs after every command, whatever its outcome, once StartCore has succeeded.
  ORV2::StopCore();
  return status;
}
