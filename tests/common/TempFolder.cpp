/*
 * Gives the tests their scratch area. ScratchFolder finds test-scratch two folders above the
 * running program, and TempFolder makes a uniquely named folder in it that RemoveTree deletes when
 * the object goes. Small helpers list, write and read files through the Windows-style API the rest
 * of the code uses. Every folder handled here is a Windows path ending in a backslash, so names
 * are joined onto it directly.
 */
#include "TempFolder.h"

#include <cstdio>
#include <cstring>

#include "HostPaths.h"
#include "Links.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ORV2Test {

unsigned long ThisProcessId() {
#ifdef _WIN32
  return static_cast<unsigned long>(GetCurrentProcessId());
#else
  return static_cast<unsigned long>(getpid());
#endif
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  // Because folder ends in '\', appending '*' lists its entries.
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

std::string ScratchFolder() {
  char self[4096];
#ifdef _WIN32
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) return std::string();
  std::string program(self, n);
#else
  // readlink adds no terminating zero, so one byte is kept spare and the length is passed
  // explicitly. The result is turned into a Windows path so that the backslash search below works
  // on both platforms.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string program = WindowsPath(std::string(self, static_cast<std::size_t>(n)));
#endif
  // build\<preset>\bin\program: two names up.
  std::size_t bin = program.find_last_of('\\');
  // For C:\b\p\bin\t.exe, bin is the last backslash and build is the one before it, giving
  // C:\b\p\test-scratch\. A path with fewer than two separators yields empty, and bin == 0 keeps
  // bin - 1 from wrapping.
  std::size_t build = bin == std::string::npos || bin == 0 ? std::string::npos : program.find_last_of('\\', bin - 1);
  if (build == std::string::npos) return std::string();
  std::string folder = program.substr(0, build + 1) + "test-scratch\\";
  // Test programs running at once may make it at the same time.
  if (!CreateDirectoryA(folder.c_str(), nullptr) && GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return std::string();
  }
  return folder;
}

TempFolder::TempFolder() {
  // Shared by every TempFolder of the process, so folders made in one run differ by number and
  // those of other processes differ by id.
  static unsigned s_counter = 0;
  const std::string scratch = ScratchFolder();
  if (scratch.empty()) return;
  char name[64];
  // At most 100 names are tried. If none can be made, m_path stays empty and Ok() is false.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(name, sizeof name, "orv2-tmp-%lu-%u", ThisProcessId(), ++s_counter);
    if (CreateDirectoryA((scratch + name).c_str(), nullptr)) {
      m_path = scratch + name + "\\";
      return;
    }
    // A folder left behind by an earlier program of the same id: take the next number.
  }
}

TempFolder::~TempFolder() {
  // Only a folder that was actually made is removed.
  if (Ok()) RemoveTree(m_path);
}

bool RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "*.*").c_str(), &entry);
  // ok gathers failures without stopping, so every entry is still tried, and the folder itself is
  // removed last, once it is empty.
  bool ok = true;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0) continue;
      std::string path = folder + entry.cFileName;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A link goes, never what it leads to.
        ok = RemoveLink(path) && ok;
      } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // The recursive call keeps the trailing-backslash rule.
        ok = RemoveTree(path + "\\") && ok;
      } else {
        ok = DeleteFileA(path.c_str()) != FALSE && ok;
      }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  return RemoveDirectoryA(folder.c_str()) != FALSE && ok;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as a failure.
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  // The handle is closed even after a failed write, and a failed close also fails the call.
  return CloseHandle(file) && ok;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.clear();
  char block[4096];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, block, sizeof block, &got, nullptr) != FALSE) && got > 0) bytes.append(block, got);
  return CloseHandle(file) && ok;
}

}  // namespace ORV2Test
