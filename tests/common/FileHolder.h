#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/RunProgram.h"
#include "platform/WinApi.h"

namespace ORV2Test {

// Holds a file from ANOTHER process, for tests of what a program meets when someone else has a
// file open or loaded. It starts the helper program orv2_holder (built beside the test programs),
// waits until the helper holds the file, and lets go when released or destroyed.
class FileHolder {
 public:
  FileHolder() = default;
  ~FileHolder() { Release(); }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  // Opens an existing file with CreateFileA's access and share mode; true once it is held.
  bool Open(const std::string& path, DWORD access, DWORD share);
  // Holds a file as a loaded module (see platform/HoldFile.h); true once it is held. On Windows the
  // file must be an executable image: copy ImageFile() to get one.
  bool Load(const std::string& path);
  // Lets go of the file and waits for the helper to end.
  void Release();
  // The Windows error the helper met when it could not hold the file; kStartFailed when the helper
  // could not be started or said nothing.
  DWORD Error() const { return m_error; }

  static constexpr DWORD kStartFailed = 0xFFFFFFFFu;

 private:
  bool Start(const std::vector<std::string>& arguments);

  Process m_helper;
  DWORD m_error = 0;
};

// The Windows path of an executable image that HoldFileLoaded accepts on every platform (the helper
// program itself); tests copy it to hold a "loaded driver".
std::string ImageFile();

}  // namespace ORV2Test
