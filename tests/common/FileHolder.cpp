#include "FileHolder.h"

#include <cstdio>
#include <string>

#include "common/HostPaths.h"

namespace ORV2Test {

namespace {

// The helper program: beside the running test program.
std::string HolderHostPath() { return ProgramBesideTests("orv2_holder"); }

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
  return text;
}

}  // namespace

std::string ImageFile() {
  std::string host = HolderHostPath();
  return host.empty() ? std::string() : WindowsPath(host);
}

bool FileHolder::Open(const std::string& path, DWORD access, DWORD share) {
  return Start({"open", path, Hex(access), Hex(share)});
}

bool FileHolder::Load(const std::string& path) { return Start({"load", path}); }

bool FileHolder::Start(const std::vector<std::string>& arguments) {
  Release();
  m_error = kStartFailed;
  // The helper says "ready" once it holds the file, else "failed <error>"; it lets go and ends
  // when its input ends.
  ProgramStart start;
  start.program = HolderHostPath();
  start.arguments = arguments;
  start.input = ProgramStart::Input::Pipe;
  start.output = ProgramStart::Output::Pipe;
  std::string line;
  if (start.program.empty() || !m_helper.Start(start)) return false;
  m_helper.ReadLine(line);
  if (line == "ready") {
    m_error = 0;
    return true;
  }
  unsigned long code = 0;
  if (std::sscanf(line.c_str(), "failed %lu", &code) == 1) m_error = static_cast<DWORD>(code);
  Release();
  return false;
}

void FileHolder::Release() {
  if (!m_helper.Started()) return;
  m_helper.CloseInput();
  m_helper.Wait();
}

}  // namespace ORV2Test
