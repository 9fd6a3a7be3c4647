#pragma once
#include <cstddef>

namespace OrvPack {

// The tool's only contact with the console: standard output taken as bytes, messages on standard
// error, and whether standard error is a terminal (for progress).
void SetStdoutBinary();
bool WriteStdout(const void* bytes, std::size_t count);
bool FlushStdout();
void WriteStderr(const char* text);
bool StderrIsTerminal();

}  // namespace OrvPack
