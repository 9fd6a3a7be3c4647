// The floor for extracting a payload archive: a plain program with no framework that reads the
// table, and for each entry reads its frame, uncompresses it with zlib's one-shot call and writes
// the contents in 1024-byte blocks, as the Archive does. payload.sh compares orvpack extract with it.
// Usage: payload_extract_ref ARCHIVE DEST
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One table record: the entry's name, and the file offset and byte size of its frame. The size
// includes the frame's 8-byte header.
struct Record {
  std::string name;
  uint32_t offset = 0;
  uint32_t size = 0;
};

bool ReadExactly(int fd, void* buffer, std::size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    // read can return fewer bytes than asked, so the loop continues until all count bytes have
    // arrived. End of file (0) or an error counts as failure.
    ssize_t got = read(fd, p, count);
    if (got <= 0) return false;
    p += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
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

// Little-endian: bytes 10 27 00 00 give 10000. p[3] is cast before the shift by 24 so that a top
// bit does not overflow int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Creates every folder on the way to a file.
bool MakeParents(const std::string& path) {
  // The scan starts at 1 so that a leading '/' does not try to create the root. For "d/a/b.txt" it
  // makes "d" and then "d/a". EEXIST is accepted, so entries that share a folder succeed.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string folder = path.substr(0, i);
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

int Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "payload_extract_ref: %s: %s\n", detail.c_str(), what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: payload_extract_ref ARCHIVE DEST\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return Fail("cannot open", argv[1]);
  uint8_t head[8];
  if (!ReadExactly(fd, head, 4) || std::memcmp(head, "ORV", 3) != 0) return Fail("not an archive", argv[1]);
  // A nonzero fourth byte means a 4-byte version word follows. It is read and discarded, and the
  // table tag comes next.
  if (head[3] != 0 && !ReadExactly(fd, head, 4)) return Fail("short header", argv[1]);
  uint8_t table[12];
  // The table header is 12 bytes: the 4-byte tag, 4 bytes that are not used, and the entry count
  // at offset 8.
  if (!ReadExactly(fd, table, 12) || std::memcmp(table, "RAW", 4) != 0) return Fail("not an archive", argv[1]);
  // The count is read as signed, so a count with its top bit set runs the loop zero times.
  int32_t count = static_cast<int32_t>(Le32(table + 8));
  std::vector<Record> records;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t length[2];
    if (!ReadExactly(fd, length, 2)) return Fail("short table", argv[1]);
    std::size_t l = length[0] | length[1] << 8;
    std::string name(l, '\0');
    uint8_t numbers[8];
    if ((l > 0 && !ReadExactly(fd, &name[0], l)) || !ReadExactly(fd, numbers, 8)) return Fail("short table", argv[1]);
    // The stored length includes one final byte, which is dropped from the name.
    if (l > 0) name.resize(l - 1);
    records.push_back({name, Le32(numbers), Le32(numbers + 4)});
  }

  std::string dest = argv[2];
  if (!dest.empty() && dest.back() != '/') dest += '/';
  std::vector<uint8_t> payload;
  std::vector<uint8_t> contents;
  for (const Record& record : records) {
    // A frame must at least hold its 8-byte header (a 4-byte tag, then the contents length);
    // otherwise record.size - 8 below would wrap around.
    if (record.size < 8 || lseek(fd, record.offset, SEEK_SET) < 0) return Fail("bad frame", record.name);
    uint8_t frame[8];
    if (!ReadExactly(fd, frame, 8)) return Fail("short frame", record.name);
    uint32_t length = Le32(frame + 4);
    payload.resize(record.size - 8);
    if (!ReadExactly(fd, payload.data(), payload.size())) return Fail("short frame", record.name);
    contents.resize(length);
    // uncompress receives the recorded length as its capacity and sets produced to the number of
    // bytes actually inflated. Any result other than Z_OK fails the entry.
    uLongf produced = length;
    if (std::memcmp(frame, "PAC", 4) == 0) {
      if (uncompress(contents.data(), &produced, payload.data(), payload.size()) != Z_OK) {
        return Fail("damaged", record.name);
      }
    } else {
      // Any tag other than the compressed one is copied as stored, up to the smaller of the
      // payload and the recorded length.
      produced = payload.size() < length ? payload.size() : length;
      std::memcpy(contents.data(), payload.data(), produced);
    }

    std::string target = dest + record.name;
    // Entry names use backslash separators, so they are turned into host separators before the
    // folders are made.
    for (char& c : target) c = c == '\\' ? '/' : c;
    if (!MakeParents(target)) return Fail("cannot create folders", target);
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) return Fail("cannot create", target);
    // Writes in 1024-byte blocks. For example, 2500 bytes go out as 1024, 1024 and 452. When
    // produced is 0 the file is created empty.
    for (std::size_t done = 0; done < produced; done += 1024) {
      std::size_t n = produced - done < 1024 ? produced - done : 1024;
      if (!WriteExactly(out, contents.data() + done, n)) return Fail("cannot write", target);
    }
    if (close(out) != 0) return Fail("cannot write", target);
  }
  close(fd);
  return 0;
}
