#pragma once
#include <string>
#include <vector>

namespace ORV2Test {

// A fresh folder for one test, below ScratchFolder(), given as a Windows path ending in '\'. It is
// removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // True when the folder was made.
  bool Ok() const { return !m_path.empty(); }
  // The folder, ending in '\'.
  const std::string& Path() const { return m_path; }
  // The folder followed by a relative name.
  std::string operator/(const std::string& name) const { return m_path + name; }

 private:
  std::string m_path;
};

// Where the tests make their files: the folder test-scratch in the build folder (the parent of the
// folder bin, from which the test programs run), whatever the current folder; made on first use.
// A Windows path ending in '\', empty when the test program's own path cannot be found.
std::string ScratchFolder();

// Removes a folder (Windows path ending in '\') and everything in it, through the platform API.
bool RemoveTree(const std::string& folder);

// The names in a folder (Windows path ending in '\'), "." and ".." left out; none when it cannot be
// read.
std::vector<std::string> NamesIn(const std::string& folder);

// This process's id, for names no other test program running at once takes.
unsigned long ThisProcessId();

// Writes a whole file (created or replaced); false on any failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes);
// Reads a whole file into bytes; false on any failure.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace ORV2Test
