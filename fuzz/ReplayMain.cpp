// Runs both fuzz targets (extraction, and reading in memory) once on each file named on the command line, or on every file in each folder
// named (folders end with a separator or are recognised as folders): the seed corpus and every
// input that once failed, replayed by the ordinary test builds without libFuzzer.
#include <cstdio>
#include <string>
#include <vector>

#include "ArchiveFuzzTarget.h"
#include "MemoryFuzzTarget.h"
#include "common/TempFolder.h"
#include "platform/WinApi.h"

namespace {

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The files of a folder in listing order, skipping hidden names (a folder's keep-file).
std::vector<std::string> FilesIn(std::string folder) {
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  std::vector<std::string> files;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == ".." || name[0] == '.') continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) files.push_back(folder + name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    char path[4096];
    if (!ORV2::Platform::HostToWindowsPath(argv[i], path, sizeof path)) {
      std::fprintf(stderr, "replay: %s: path too long\n", argv[i]);
      return 1;
    }
    if (IsFolder(path)) {
      for (const std::string& file : FilesIn(path)) inputs.push_back(file);
    } else {
      inputs.emplace_back(path);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs found\n");
    return 1;
  }
  for (const std::string& input : inputs) {
    std::string bytes;
    if (!ORV2Test::ReadWholeFile(input, bytes)) {
      std::fprintf(stderr, "replay: %s: cannot be read\n", input.c_str());
      return 1;
    }
    std::fprintf(stderr, "replay: %s\n", input.c_str());
    ORV2Fuzz::RunArchiveInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ORV2Fuzz::RunMemoryInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replay: %lu inputs passed\n", static_cast<unsigned long>(inputs.size()));
  return 0;
}
