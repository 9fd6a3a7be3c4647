#pragma once
// Archives laid out byte by byte, and the files the archive tests read and write.
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "stream/BinaryStream.h"
#include "stream/Stream.h"
#include "common/CoreTest.h"
#include "common/Links.h"
#include "common/TempFolder.h"
#include "core/ElementRef.h"

namespace ArchiveTestSupport {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline void PutLE16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutLE32(Bytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

inline uint32_t GetLE32(const Bytes& bytes, std::size_t at) {
  return uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) |
         (uint32_t{bytes[at + 3]} << 24);
}

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// zlib at level 9, as the archive writer compresses.
inline Bytes Deflate(const Bytes& contents) {
  uLongf length = compressBound(static_cast<uLong>(contents.size()));
  Bytes out(length);
  EXPECT_EQ(compress2(out.data(), &length, contents.data(), static_cast<uLong>(contents.size()), 9), Z_OK);
  out.resize(length);
  return out;
}

// A frame: tag, length, payload.
inline Bytes Frame(const char* tag, uint32_t length, const Bytes& payload) {
  Bytes out(tag, tag + 3);
  out.push_back(0);
  PutLE32(out, length);
  Append(out, payload);
  return out;
}

inline Bytes PacFrame(const Bytes& contents) {
  return Frame("PAC", static_cast<uint32_t>(contents.size()), Deflate(contents));
}

inline Bytes RawFrame(const Bytes& contents) { return Frame("RAW", static_cast<uint32_t>(contents.size()), contents); }

inline Bytes Record(const std::string& name, uint32_t offset, uint32_t size) {
  Bytes out;
  PutLE16(out, static_cast<uint16_t>(name.size() + 1));
  Append(out, BytesOf(name));
  out.push_back(0);
  PutLE32(out, offset);
  PutLE32(out, size);
  return out;
}

struct Item {
  std::string name;
  Bytes frame;
};

// The whole file: header with the version word, table, then the frames in order.
inline Bytes ArchiveBytes(const std::vector<Item>& items, uint16_t version = 0x0100, uint16_t revision = 0x005C) {
  uint32_t tableSize = 12;
  for (const Item& item : items) tableSize += static_cast<uint32_t>(10 + item.name.size() + 1);
  Bytes out = {'O', 'R', 'V', 0x01, static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version),
               static_cast<uint8_t>(revision >> 8), static_cast<uint8_t>(revision), 'R', 'A', 'W', 0};
  PutLE32(out, tableSize);
  PutLE32(out, static_cast<uint32_t>(items.size()));
  uint32_t offset = 8 + tableSize;
  for (const Item& item : items) {
    Append(out, Record(item.name, offset, static_cast<uint32_t>(item.frame.size())));
    offset += static_cast<uint32_t>(item.frame.size());
  }
  for (const Item& item : items) Append(out, item.frame);
  return out;
}

// Bytes that do not compress, so that sizes on disk are predictable.
inline Bytes Noise(std::size_t size, uint32_t seed) {
  Bytes out(size);
  for (uint8_t& byte : out) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

using ORV2Test::MakeHardLink;
using ORV2Test::MakeSymbolicLink;

// A fixture with a folder of its own under the build tree, removed afterwards. Paths are Windows
// paths; the test reads and writes the files through the platform API, not through the archive.
class ArchiveFixture : public ORV2Test::CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The Windows path of a file or folder in the test's folder ("" for the folder itself, which
  // ends with a backslash).
  std::string Path(const std::string& relative = "") const;
  void WriteFile(const std::string& windowsPath, const Bytes& bytes) const;
  Bytes ReadFile(const std::string& windowsPath) const;
  bool Exists(const std::string& windowsPath) const;
  void MakeFolder(const std::string& windowsPath) const;
  void RemoveAll(const std::string& windowsPath) const;

  // A new archive element in read mode, opened on a file holding bytes.
  ORV2::ElementRef<ORV2::Archive> OpenBytes(const Bytes& bytes, const std::string& name = "test.dat");

  ORV2::ElementRef<ORV2::Archive> NewArchive();

  // A stream reading a file of the test's folder that holds bytes; it stays open until the next
  // call or the test's end.
  ORV2::Stream* OpenReadStream(const Bytes& bytes);

 private:
  std::unique_ptr<ORV2Test::TempFolder> m_folder;
  ORV2::ElementRef<ORV2::BinaryStream> m_readStream;
};

}  // namespace ArchiveTestSupport
