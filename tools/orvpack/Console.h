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

// A progress line, rewritten in place ("\r" first). The next message, or EndProgress, closes it
// with a line break, so a message never runs on from it.
void WriteProgress(const char* line);
void EndProgress();

}  // namespace OrvPack
