#pragma once
#include <cstddef>
#include <string>

namespace OrvPack {

// The tool's only contact with the console: standard output taken as bytes, messages on standard
// error, and whether standard error is a terminal (for progress).
void SetStdoutBinary();
bool WriteStdout(const void* bytes, std::size_t count);
bool FlushStdout();
void WriteStderr(const char* text);
bool StderrIsTerminal();

// A progress line, rewritten in place ("\r" first). The next message, or EndProgress, closes it
// with a line break, so a message never runs on from it.
void WriteProgress(const char* line);
void EndProgress();

// A name (an entry's, or a file's from a folder) as every output of the tool shows it. Names are
// data: a control character in one must not start a line or a column of its own, or reach the
// terminal as an escape sequence. Each byte below 0x20, the byte 0x7F and '<' itself are shown as
// '<', two upper-case hexadecimal digits and '>' ("a<0A>b" for a, newline, b); every other byte is
// shown as it is. '<' cannot occur in a Windows file name, so the names the installer ships are
// shown unchanged, and the form can always be read back.
std::string ShownName(const char* name);

}  // namespace OrvPack
