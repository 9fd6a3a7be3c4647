// The floor for building a payload archive: a plain program with no framework that reads each
// file below a folder whole, compresses it with zlib's compress2 at level 9 (what the format
// demands) and writes the frames one after another. payload.sh compares orvpack create with it.
// Usage: payload_create_ref OUTPUT FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every non-hidden file below a folder, by path relative to it.
void Collect(const std::string& root, const std::string& relative, std::vector<std::string>& files) {
  DIR* dir = opendir((root + relative).c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    struct stat info;
    std::string path = relative + name;
    if (stat((root + path).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      Collect(root, path + "/", files);
    } else if (S_ISREG(info.st_mode)) {
      files.push_back(path);
    }
  }
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  bytes.resize(ok ? static_cast<std::size_t>(info.st_size) : 0);
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    ok = got > 0;
    if (ok) done += static_cast<std::size_t>(got);
  }
  close(fd);
  return ok;
}

bool WriteExactly(int fd, const uint8_t* p, std::size_t count) {
  while (count > 0) {
    ssize_t put = write(fd, p, count);
    if (put <= 0) return false;
    p += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: payload_create_ref OUTPUT FOLDER\n");
    return 2;
  }
  std::string root = argv[2];
  if (!root.empty() && root.back() != '/') root += '/';
  std::vector<std::string> files;
  Collect(root, "", files);
  int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) {
    std::fprintf(stderr, "payload_create_ref: %s: cannot create\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> contents;
  std::vector<uint8_t> frame;
  for (const std::string& file : files) {
    if (!ReadWhole(root + file, contents)) {
      std::fprintf(stderr, "payload_create_ref: %s: cannot read\n", file.c_str());
      return 1;
    }
    uLongf produced = compressBound(contents.size());
    frame.resize(8 + produced);
    if (compress2(frame.data() + 8, &produced, contents.data(), contents.size(), 9) != Z_OK) {
      std::fprintf(stderr, "payload_create_ref: %s: cannot compress\n", file.c_str());
      return 1;
    }
    uint32_t length = static_cast<uint32_t>(contents.size());
    std::memcpy(frame.data(), "PAC", 4);
    for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    if (!WriteExactly(out, frame.data(), 8 + produced)) {
      std::fprintf(stderr, "payload_create_ref: %s: cannot write\n", argv[1]);
      return 1;
    }
  }
  return close(out) == 0 ? 0 : 1;
}
