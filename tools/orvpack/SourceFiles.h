#pragma once
// What create packs: every non-hidden regular file that lies below a folder, and nothing else.
#include <cstdint>
#include <string>
#include <vector>

namespace OrvPack {

struct SourceFile {
  std::string name;  // relative to the folder, folders separated by backslashes
  uint32_t size = 0;
};

// Why a file below the folder cannot be packed, and which one (a framework path).
struct SourceRefusal {
  std::string path;
  std::string leaf;  // a name in the folder at path, when the name itself cannot be a framework path
  const char* cause = nullptr;
};

// Lists every non-hidden file below folder (a framework path ending with a backslash) in NTFS
// listing order. Links and other reparse points are never followed: the walk stays below the
// folder and cannot loop. Anything that would not come back out of the archive as the same file
// is refused, and the first one met, in listing order, ends the walk: a link, a FIFO, device or
// socket (which could also hang the reading), a host name with a backslash (a separator in entry
// names) or a character that Windows names cannot hold, a name that extraction refuses (device names and the rest), a file of 4 GiB or more
// (an entry's length is 32-bit). False with *refusal set, or with refusal->cause alone when the
// folder cannot be listed.
bool ListSourceFiles(const std::string& folder, std::vector<SourceFile>& files, SourceRefusal* refusal);

}  // namespace OrvPack
