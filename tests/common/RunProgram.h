#pragma once
// The one way the tests start a program: the arguments reach it one by one whatever they hold
// (on Windows through CommandLine's quoting, natively as they are), with the current folder, the
// environment and the standard streams each caller needs.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CommandLine.h"

namespace ORV2Test {

// What to start and how.
struct ProgramStart {
  std::string program;                 // a host path (on Windows the same as the Windows path)
  std::vector<std::string> arguments;  // each passed as one argument, whatever it holds
  std::string workFolder;              // a host path; empty: the test program's current folder
  // Set over the test program's environment (a variable of the same name is replaced).
  std::vector<std::pair<std::string, std::string>> environment;
  // Standard input: the test program's; none (natively /dev/null; a Windows program gets no
  // standard handles at all unless output says otherwise); or a pipe the test writes to.
  enum class Input { Inherit, Nothing, Pipe } input = Input::Inherit;
  // Standard output (and error): the test program's; a pipe for output the test reads (error
  // stays the test program's); or the files outFile and errFile (host paths).
  enum class Output { Inherit, Pipe, Files } output = Output::Inherit;
  std::string outFile;
  std::string errFile;
};

// How a program ended.
struct ProgramEnd {
  bool ended = false;      // false: it had not ended when the wait gave up, or it was lost
  bool signalled = false;  // natively: a signal ended it (signal says which)
  int signal = 0;
  uint32_t code = 0xFFFFFFFFu;  // the exit code as the system reports it
};

// A started program. It is waited for (without a limit) when the object goes.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts the program; false when it could not be started (or one is still held here).
  bool Start(const ProgramStart& start);
  bool Started() const { return m_process != 0; }
  // Waits for it to end, up to timeoutMilliseconds (negative: without a limit). Once it ended, the
  // process is let go.
  ProgramEnd Wait(int timeoutMilliseconds = -1);
  // Ends it: natively with the signal given; on Windows with exit code 0xDEAD (signal unused).
  void Kill(int signal = 9);
  // With Output::Pipe: reads one line of its output, without the line end ("\n" or "\r\n"); false
  // when the output ended before a line did.
  bool ReadLine(std::string& line);
  // With Input::Pipe: writes to its standard input; closing it ends the program's input.
  bool Write(const std::string& bytes);
  void CloseInput();
  // The process handle (Windows) or id (natively), for waits on more than the process; 0: none.
  intptr_t Handle() const { return m_process; }

 private:
  bool ReadByte(char& c);  // one byte of the output pipe; false at its end

  intptr_t m_process = 0;  // a process handle (Windows) or id; 0 when none
  intptr_t m_input = -1;   // the write end of its standard input's pipe
  intptr_t m_output = -1;  // the read end of its standard output's pipe
};

// What a finished program left behind.
struct ProgramRun {
  bool started = false;
  int exitCode = -1;  // -1 also when the program did not end normally (a crash or a signal)
  std::string out;    // its standard output, byte for byte
  std::string err;    // its standard error
};

// The host path of a program built beside the running test program (".exe" is added on
// Windows); empty when the test program's own path cannot be found.
std::string ProgramBesideTests(const std::string& name);

// Starts a program (host path) with these arguments, waits for it to end and collects its exit
// status and both outputs. Standard input is the test program's.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);

// Under Wine: starts a host program (a host path such as /bin/ln), which Wine hands to the host
// without waiting for it; the caller waits for its work. False elsewhere.
bool StartHostProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace ORV2Test
