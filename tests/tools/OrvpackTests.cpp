#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "common/ArchiveCheckCases.h"
#include "common/HostPaths.h"
#include "common/RunProgram.h"
#include "common/TempFolder.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

using ORV2Test::Process;
using ORV2Test::ProgramEnd;
using ORV2Test::ProgramRun;
using ORV2Test::ProgramStart;
using ORV2Test::ReadWholeFile;
using ORV2Test::TempFolder;
using ORV2Test::WriteWholeFile;

namespace {

using Args = std::vector<std::string>;

// A binary file's worth of bytes, with the values text-mode output would change.
std::string BinaryBytes(std::size_t count) {
  std::string bytes;
  uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>(i % 7 == 0 ? "\r\n\x1a\0"[i % 4] : static_cast<char>(state >> 24));
  }
  return bytes;
}

void PutLE16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void PutLE32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

uint32_t GetLE32(const std::string& bytes, std::size_t at) {
  return uint32_t{static_cast<uint8_t>(bytes[at])} | (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 8) |
         (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 16) | (uint32_t{static_cast<uint8_t>(bytes[at + 3])} << 24);
}

// An archive laid out byte by byte, its entries stored uncompressed.
std::string StoredArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string table;
  uint32_t tableSize = 12;
  for (const auto& entry : entries) tableSize += 10 + static_cast<uint32_t>(entry.first.size()) + 1;
  uint32_t offset = 8 + tableSize;
  for (const auto& entry : entries) {
    PutLE16(table, static_cast<uint16_t>(entry.first.size() + 1));
    table += entry.first;
    table += '\0';
    PutLE32(table, offset);
    PutLE32(table, 8 + static_cast<uint32_t>(entry.second.size()));
    offset += 8 + static_cast<uint32_t>(entry.second.size());
  }
  std::string file("ORV\x01\x01\x00\x00\x5c", 8);
  file += std::string("RAW\0", 4);
  PutLE32(file, tableSize);
  PutLE32(file, static_cast<uint32_t>(entries.size()));
  file += table;
  for (const auto& entry : entries) {
    file += std::string("RAW\0", 4);
    PutLE32(file, static_cast<uint32_t>(entry.second.size()));
    file += entry.second;
  }
  return file;
}

// Where each entry's frame lies in a finished archive, read from its table.
struct Record {
  std::string name;
  uint32_t offset, size;
  std::size_t offsetAt;  // where the record keeps the offset
};

std::vector<Record> ReadTable(const std::string& archive) {
  std::vector<Record> records;
  if (archive.size() < 20) return records;
  uint32_t count = GetLE32(archive, 16);
  std::size_t at = 20;
  for (uint32_t i = 0; i < count && at + 2 <= archive.size(); ++i) {
    std::size_t length = static_cast<uint8_t>(archive[at]) | (static_cast<uint8_t>(archive[at + 1]) << 8);
    std::string name = archive.substr(at + 2, length == 0 ? 0 : length - 1);
    at += 2 + length;
    records.push_back({name, GetLE32(archive, at), GetLE32(archive, at + 4), at});
    at += 8;
  }
  return records;
}

class OrvpackTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.Ok());
    program = ORV2Test::ProgramBesideTests("orvpack");
    ASSERT_FALSE(program.empty());
  }

  // The tool takes host paths.
  static std::string Host(const std::string& windows) {
    std::string host = ORV2Test::HostPath(windows);
    EXPECT_FALSE(host.empty()) << windows;
    return host;
  }

  ProgramRun Run(const Args& arguments) {
    ProgramRun run = ORV2Test::RunProgram(program, arguments);
    EXPECT_TRUE(run.started) << program;
    // Messages are text: on Windows their lines end in "\r\n".
    for (std::size_t at = run.err.find("\r\n"); at != std::string::npos; at = run.err.find("\r\n", at)) {
      run.err.erase(at, 1);
    }
    return run;
  }

  // Makes files below the temporary folder ("sub\name" makes sub first); names beginning with
  // '.' are hidden (on Windows the attribute is set too).
  void MakeFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& file : files) {
      for (std::size_t slash = file.first.find('\\'); slash != std::string::npos;
           slash = file.first.find('\\', slash + 1)) {
        CreateDirectoryA((temp / file.first.substr(0, slash)).c_str(), nullptr);
      }
      std::string path = temp / file.first;
      ASSERT_TRUE(WriteWholeFile(path, file.second)) << file.first;
#ifdef _WIN32
      if (path[path.find_last_of('\\') + 1] == '.') {
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
      }
#endif
    }
  }

  std::string Read(const std::string& relative) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(temp / relative, bytes)) << relative;
    return bytes;
  }

  bool Exists(const std::string& relative) {
    return GetFileAttributesA((temp / relative).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  TempFolder temp;
  std::string program;
};

const std::string kBinary = BinaryBytes(70000);

TEST_F(OrvpackTest, CreatedArchiveListsVerifiesExtractsAndCatsWhatWasPacked) {
  MakeFiles({{"in\\a.txt", "hello\n"},
             {"in\\Engine01\\b.dll", kBinary},
             {"in\\sub\\deep\\c.txt", std::string(3000, 'c')},
             {"in\\empty.txt", ""},
             {"in\\.hidden", "not packed"},
             {"in\\sub\\.secret\\s.txt", "not packed either"}});
  std::string archive = Host(temp / "pack.dat");

  ProgramRun create = Run({"create", archive, Host(temp / "in")});
  EXPECT_EQ(create.exitCode, 0) << create.err;
  EXPECT_EQ(create.err, "");

  // Listing order, names relative with backslashes, uncompressed lengths, then frame sizes.
  ProgramRun list = Run({"list", archive});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  std::vector<Record> records = ReadTable(Read("pack.dat"));
  ASSERT_EQ(records.size(), 4u);
  const char* names[] = {"a.txt", "empty.txt", "Engine01\\b.dll", "sub\\deep\\c.txt"};
  const std::size_t lengths[] = {6, 0, kBinary.size(), 3000};
  std::string expected;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i].name, names[i]);
    expected += std::string(names[i]) + "\t" + std::to_string(lengths[i]) + "\t" + std::to_string(records[i].size) + "\n";
  }
  EXPECT_EQ(list.out, expected);

  ProgramRun verify = Run({"verify", archive});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  EXPECT_EQ(verify.err, "");

  ProgramRun extract = Run({"extract", archive, Host(temp / "out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(Read("out\\a.txt"), "hello\n");
  EXPECT_EQ(Read("out\\Engine01\\b.dll"), kBinary);
  EXPECT_EQ(Read("out\\sub\\deep\\c.txt"), std::string(3000, 'c'));
  EXPECT_EQ(Read("out\\empty.txt"), "");
  EXPECT_FALSE(Exists("out\\.hidden"));
  EXPECT_FALSE(Exists("out\\sub\\.secret"));

  // A prefix picks a folder of the archive, whatever its letter case.
  ProgramRun engine = Run({"extract", archive, Host(temp / "engine"), "ENGINE01\\"});
  EXPECT_EQ(engine.exitCode, 0) << engine.err;
  EXPECT_EQ(Read("engine\\b.dll"), kBinary);
  EXPECT_FALSE(Exists("engine\\a.txt"));

  // A prefix that no entry has extracts nothing and is no failure, as for the installer's groups.
  ProgramRun none = Run({"extract", archive, Host(temp / "none"), "FireFox\\"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.err, "");
  EXPECT_FALSE(Exists("none"));

  // Found as the installer finds entries: ASCII letter case ignored; written byte for byte.
  ProgramRun cat = Run({"cat", archive, "engine01\\B.DLL"});
  EXPECT_EQ(cat.exitCode, 0) << cat.err;
  EXPECT_TRUE(cat.out == kBinary) << "cat gave " << cat.out.size() << " bytes";
}

TEST_F(OrvpackTest, SameFolderGivesTheSameBytesAndHeaderWordsAreSet) {
  MakeFiles({{"in\\x.txt", "x"}, {"in\\y\\z.bin", kBinary}, {"in\\B.txt", "b"}});
  std::string in = Host(temp / "in");
  ASSERT_EQ(Run({"create", Host(temp / "first.dat"), in}).exitCode, 0);
  ProgramRun words = Run({"create", "--version", "0x0203", "--revision", "7", Host(temp / "words.dat"), in});
  ASSERT_EQ(words.exitCode, 0) << words.err;
  std::string numbered = Read("words.dat");
  EXPECT_EQ(numbered.substr(0, 8), std::string("ORV\x01\x02\x03\x00\x07", 8));
  EXPECT_TRUE(numbered.substr(8) == Read("first.dat").substr(8)) << "header words changed more than the header";
  // Again, now into the folder it packs, over an older and longer file: the archive replaces
  // that file and does not pack itself.
  ASSERT_TRUE(WriteWholeFile(temp / "in\\self.dat", std::string(200000, 'o')));
  ProgramRun again = Run({"create", Host(temp / "in\\self.dat"), in});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  std::string first = Read("first.dat");
  std::string second = Read("in\\self.dat");
  EXPECT_EQ(ReadTable(first).size(), 3u);
  EXPECT_TRUE(first == second) << "archives of the same folder differ";
  EXPECT_EQ(first.substr(0, 8), std::string("ORV\x01\x01\x00\x00\x5c", 8));
}

TEST_F(OrvpackTest, WrongUsageGivesStatus2AndTheUsage) {
  const Args cases[] = {
      {},
      {"frobnicate"},
      {"list"},
      {"list", "a.dat", "b.dat"},
      {"verify"},
      {"cat", "a.dat"},
      {"extract", "a.dat"},
      {"extract", "a.dat", "d", "p", "q"},
      {"create", "a.dat"},
      {"create", "a.dat", "f", "g"},
      {"create", "--version", "70000", "a.dat", "f"},
      {"create", "--revision", "0x1g", "a.dat", "f"},
      {"create", "--version"},
      {"create", "--level", "9", "a.dat", "f"},
      {"create", "-j", "0", "a.dat", "f"},
      {"create", "-j257", "a.dat", "f"},
      {"create", "a.dat", "f", "-j"},
  };
  for (const Args& arguments : cases) {
    std::string shown;
    for (const std::string& a : arguments) shown += a + " ";
    ProgramRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 2) << shown;
    EXPECT_NE(run.err.find("usage: orvpack create"), std::string::npos) << shown;
    EXPECT_EQ(run.out, "") << shown;
  }
  ProgramRun help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.err.find("usage: orvpack"), std::string::npos);
}

TEST_F(OrvpackTest, FailuresGiveStatus1AndOneLineNamingWhatFailed) {
  MakeFiles({{"text.txt", "just text"}, {"in\\a.txt", "a"}, {"in\\.only-hidden", "h"}});
  ASSERT_TRUE(CreateDirectoryA((temp / "empty").c_str(), nullptr));
  std::string archive = Host(temp / "a.dat");
  ASSERT_EQ(Run({"create", archive, Host(temp / "in")}).exitCode, 0);
  struct Case {
    Args arguments;
    std::string message;
  };
  const std::string missing = Host(temp / "missing.dat");
  const std::string text = Host(temp / "text.txt");
  const std::string folder = Host(temp / "empty");
  const Case cases[] = {
      {{"list", missing}, missing + ": no such file"},
      {{"verify", text}, text + ": not an archive"},
      {{"cat", folder, "a.txt"}, folder + ": is a folder"},
      {{"cat", archive, "nothing.txt"}, "nothing.txt: no such entry"},
      {{"extract", archive, text}, text + ": not a folder"},
      {{"extract", archive, Host(temp / "text.txt\\sub")}, Host(temp / "text.txt\\sub\\a.txt") + ": its folder cannot be created"},
      {{"create", Host(temp / "b.dat"), Host(temp / "nofolder")}, Host(temp / "nofolder") + ": no such folder"},
      {{"create", Host(temp / "b.dat"), text}, text + ": no such folder"},
      {{"create", Host(temp / "b.dat"), folder}, folder + ": no files to pack"},
      {{"create", folder, Host(temp / "in")}, folder + ": is a folder"},
      {{"create", Host(temp / "nofolder\\b.dat"), Host(temp / "in")}, Host(temp / "nofolder\\b.dat") + ": cannot be created"},
  };
  for (const Case& c : cases) {
    ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.message;
    EXPECT_EQ(run.err, "orvpack: " + c.message + "\n");
  }
  // A create that fails leaves nothing behind, not even the file it builds in.
  EXPECT_FALSE(Exists("b.dat"));
  EXPECT_FALSE(Exists("b.dat.orvpack-part"));
  EXPECT_FALSE(Exists("empty.orvpack-part"));
}

TEST_F(OrvpackTest, VerifyNamesEveryDamagedEntryAndTheOthersStillExtract) {
  MakeFiles({{"in\\a.txt", std::string(5000, 'a')}, {"in\\b.bin", kBinary}, {"in\\c.txt", "ccc"}});
  ASSERT_EQ(Run({"create", Host(temp / "a.dat"), Host(temp / "in")}).exitCode, 0);
  std::string bytes = Read("a.dat");
  std::vector<Record> records = ReadTable(bytes);
  ASSERT_EQ(records.size(), 3u);
  // b.bin: a byte in the middle of its compressed data; c.txt: a frame length it cannot fill.
  bytes[records[1].offset + 8 + (records[1].size - 8) / 2] ^= 0x55;
  bytes[records[2].offset + 4] = 9;
  ASSERT_TRUE(WriteWholeFile(temp / "a.dat", bytes));
  std::string archive = Host(temp / "a.dat");

  ProgramRun verify = Run({"verify", archive});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_EQ(verify.err, "orvpack: b.bin: cannot be decompressed\norvpack: c.txt: holds 3 bytes, not the 9 its frame records\n");

  // cat checks the contents as verify does: a frame that inflates short is no success.
  for (const char* name : {"b.bin", "C.TXT"}) {
    ProgramRun cat = Run({"cat", archive, name});
    EXPECT_EQ(cat.exitCode, 1) << name;
    EXPECT_EQ(cat.out, "") << name;
  }
  EXPECT_EQ(Run({"cat", archive, "c.txt"}).err, "orvpack: c.txt: holds 3 bytes, not the 9 its frame records\n");

  ProgramRun extract = Run({"extract", archive, Host(temp / "out")});
  EXPECT_EQ(extract.exitCode, 1);
  EXPECT_EQ(extract.err, "orvpack: b.bin: cannot be decompressed\n");
  EXPECT_EQ(Read("out\\a.txt"), std::string(5000, 'a'));
  EXPECT_FALSE(Exists("out\\b.bin"));  // a damaged entry leaves no file

  ProgramRun good = Run({"cat", archive, "a.txt"});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.out, std::string(5000, 'a'));
}

TEST_F(OrvpackTest, ExtractRefusesNamesThatLeadOutOfTheDestination) {
  ASSERT_TRUE(CreateDirectoryA((temp / "dest").c_str(), nullptr));
  for (const ORV2Test::EntryNameCase& c : ORV2Test::kEntryNameCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.why);
    ORV2Test::RemoveTree(temp / "dest\\");
    ASSERT_TRUE(WriteWholeFile(temp / "h.dat", StoredArchive({{"ok.txt", "fine"}, {c.name, "named"}})));
    ProgramRun run = Run({"extract", Host(temp / "h.dat"), Host(temp / "dest")});
    EXPECT_EQ(run.exitCode, c.refused ? 1 : 0);
    std::string subject = c.name[0] != '\0' ? c.name : "entry 2 (no name)";
    EXPECT_EQ(run.err, c.refused ? "orvpack: " + subject + ": name leads outside the destination, not extracted\n" : "");
    EXPECT_FALSE(Exists("escaped.txt"));
    EXPECT_EQ(Read("dest\\ok.txt"), "fine");
    if (!c.refused) {
      EXPECT_EQ(Read("dest\\" + std::string(c.name[0] == '\\' ? c.name + 1 : c.name)), "named");
    }
  }
}

// list shows what the frame check makes of each header: the length, or "?" and the cause.
TEST_F(OrvpackTest, ListShowsTheLengthOfEveryFrameThatCanHoldIt) {
  for (const ORV2Test::FrameHeaderCase& c : ORV2Test::kFrameHeaderCases) {
    SCOPED_TRACE(std::string(c.tag) + ", " + c.why);
    std::string file = StoredArchive({{"f", std::string(c.payloadSize, '\0')}});
    // The one frame's header, after the 8-byte header and the 12-byte table head and the record.
    std::size_t frame = 20 + 2 + 2 + 8;
    file.replace(frame, 4, std::string(c.tag, 4));
    std::string length;
    PutLE32(length, c.length);
    file.replace(frame + 4, 4, length);
    ASSERT_TRUE(WriteWholeFile(temp / "f.dat", file));
    ProgramRun run = Run({"list", Host(temp / "f.dat")});
    EXPECT_EQ(run.exitCode, c.refused ? 1 : 0) << run.err;
    std::string shown = c.refused ? "?" : std::to_string(c.length);
    EXPECT_EQ(run.out, "f\t" + shown + "\t" + std::to_string(8 + c.payloadSize) + "\n");
    EXPECT_EQ(run.err.empty(), !c.refused) << run.err;
  }
}

// Entries that share a frame are damage; a link inside DEST is not followed.
TEST_F(OrvpackTest, OverlappingFramesAndLinksInTheDestinationAreRefused) {
  std::string file = StoredArchive({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}, {"c.txt", "cccc"}});
  std::vector<Record> records = ReadTable(file);
  ASSERT_EQ(records.size(), 3u);
  std::string offset;
  PutLE32(offset, records[0].offset);
  file.replace(records[1].offsetAt, 4, offset);
  ASSERT_TRUE(WriteWholeFile(temp / "o.dat", file));
  ProgramRun verify = Run({"verify", Host(temp / "o.dat")});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_EQ(verify.err,
            "orvpack: a.txt: frame overlaps another entry's frame\norvpack: b.txt: frame overlaps another entry's frame\n");
  ProgramRun extract = Run({"extract", Host(temp / "o.dat"), Host(temp / "out")});
  EXPECT_EQ(extract.exitCode, 1);
  EXPECT_EQ(extract.err, "orvpack: a.txt: frame overlaps another entry's frame\n");
  EXPECT_FALSE(Exists("out\\c.txt"));
#ifndef _WIN32
  ASSERT_TRUE(CreateDirectoryA((temp / "outside").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((temp / "dest").c_str(), nullptr));
  ASSERT_EQ(symlink(Host(temp / "outside").c_str(), Host(temp / "dest\\link").c_str()), 0);
  ASSERT_TRUE(WriteWholeFile(temp / "l.dat", StoredArchive({{"link\\x.txt", "evil"}})));
  ProgramRun linked = Run({"extract", Host(temp / "l.dat"), Host(temp / "dest")});
  EXPECT_EQ(linked.exitCode, 1);
  EXPECT_EQ(linked.err, "orvpack: " + Host(temp / "dest\\link\\x.txt") +
                            ": lies below a link or junction in the destination, not extracted\n");
  EXPECT_FALSE(Exists("outside\\x.txt"));
#endif
}

TEST_F(OrvpackTest, CatTakesTheFirstEntryOfANameAndExtractWritesEveryOne) {
  // Names equal but for letter case, as a writer that does not prevent duplicates leaves them.
  ASSERT_TRUE(WriteWholeFile(temp / "d.dat", StoredArchive({{"Dup.txt", "first"}, {"DUP.TXT", "second"}})));
  ProgramRun cat = Run({"cat", Host(temp / "d.dat"), "dup.TXT"});
  EXPECT_EQ(cat.exitCode, 0) << cat.err;
  EXPECT_EQ(cat.out, "first");
  // Extraction takes them in table order; the later one is what stays.
  ProgramRun extract = Run({"extract", Host(temp / "d.dat"), Host(temp / "out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(Read("out\\dup.txt"), "second");
}

TEST_F(OrvpackTest, CutOrMangledArchivesFailWithAMessage) {
  MakeFiles({{"in\\a.txt", "aaaa"}, {"in\\b.bin", kBinary}});
  ASSERT_EQ(Run({"create", Host(temp / "a.dat"), Host(temp / "in")}).exitCode, 0);
  std::string whole = Read("a.dat");
  std::string huge = whole.substr(0, 16);
  PutLE32(huge, 0x7FFFFFFF);
  huge += whole.substr(20, 16);
  std::string wild = whole;
  wild[ReadTable(whole)[1].offsetAt + 3] = '\x7f';  // a record's offset far beyond the file
  const std::pair<const char*, std::string> files[] = {
      {"empty", ""},
      {"magic only", "ORV"},
      {"header only", whole.substr(0, 20)},
      {"cut in the table", whole.substr(0, 30)},
      {"cut in the last frame", whole.substr(0, whole.size() - 10)},
      {"count far above the records", huge},
      {"offset outside the file", wild},
  };
  const std::string archive = Host(temp / "m.dat");
  for (const auto& file : files) {
    ASSERT_TRUE(WriteWholeFile(temp / "m.dat", file.second));
    const Args commands[] = {{"list", archive},
                             {"verify", archive},
                             {"cat", archive, "b.bin"},
                             {"extract", archive, Host(temp / "out")}};
    for (const Args& command : commands) {
      ProgramRun run = Run(command);
      EXPECT_EQ(run.exitCode, 1) << file.first << ", " << command[0];
      EXPECT_EQ(run.err.compare(0, 9, "orvpack: "), 0) << file.first << ", " << command[0] << ": " << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << file.first << ", " << command[0] << ": " << run.err;
    }
  }
}

TEST_F(OrvpackTest, CreateRefusesNamesThatDifferOnlyInLetterCase) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows folders cannot hold two such names";
#else
  MakeFiles({{"in\\Read.me", "1"}});
  // The Linux layer folds letter case like Windows: the second name is made on the host.
  char host[4096];
  ASSERT_TRUE(ORV2::Platform::WindowsToHostPath((temp / "in\\").c_str(), host, sizeof host));
  std::FILE* file = std::fopen((std::string(host) + "READ.ME").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  ProgramRun run = Run({"create", Host(temp / "a.dat"), Host(temp / "in")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "orvpack: Read.me: differs from another file's name only in letter case\n");
  EXPECT_FALSE(Exists("a.dat"));
#endif
}

// Files of every size class, in folders, so that workers finish out of order.
TEST_F(OrvpackTest, CreateGivesTheSameBytesOnAnyNumberOfThreads) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 300; ++i) {
    std::size_t size = i % 50 == 0 ? 200000 + i * 1000 : i % 7 == 0 ? 0 : static_cast<std::size_t>(i * 37 % 5000);
    std::string name = "in\\d" + std::to_string(i % 6) + "\\f" + std::to_string(i) + (i % 3 == 0 ? ".bin" : ".txt");
    files.push_back({name, i % 3 == 0 ? BinaryBytes(size) : std::string(size, static_cast<char>('a' + i % 26))});
  }
  MakeFiles(files);
  std::string in = Host(temp / "in");
  ProgramRun one = Run({"create", "-j", "1", Host(temp / "one.dat"), in});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  std::string reference = Read("one.dat");
  ASSERT_EQ(ReadTable(reference).size(), files.size());
  for (const Args& threads : {Args{"-j", "2"}, Args{"-j5"}, Args{"-j", "16"}, Args{}}) {
    Args arguments = {"create"};
    arguments.insert(arguments.end(), threads.begin(), threads.end());
    arguments.push_back(Host(temp / "many.dat"));
    arguments.push_back(in);
    ProgramRun many = Run(arguments);
    ASSERT_EQ(many.exitCode, 0) << many.err;
    EXPECT_TRUE(Read("many.dat") == reference) << (threads.empty() ? "default" : threads.back()) << " threads";
  }
  // And what was packed comes back out.
  ASSERT_EQ(Run({"extract", Host(temp / "one.dat"), Host(temp / "out")}).exitCode, 0);
  for (std::size_t i = 0; i < files.size(); i += 29) EXPECT_TRUE(Read("out" + files[i].first.substr(2)) == files[i].second) << files[i].first;
}

// Text in words with long repeats, which stronger encoders (--best, LZMA) find more in than zlib does.
std::string Wordy(std::size_t count, uint32_t seed) {
  static const char* const kWords[] = {"viewer", "engine", "render", "the", "of", "driver",
                                       "control", "plug-in", "a", "scene", "mesh", "\n"};
  std::string text;
  uint32_t state = seed;
  while (text.size() < count) {
    state = state * 1103515245u + 12345u;
    text += kWords[(state >> 16) % 12];
    text += ' ';
  }
  text.resize(count);
  return text;
}

// Bytes that no encoder makes smaller.
std::string RandomBytes(std::size_t count, uint32_t seed) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes += static_cast<char>(seed >> 24);
  }
  return bytes;
}

#ifdef ORV2_ORVPACK_BEST
// The same folder with and without --best: the same files come out, from fewer bytes, and the
// same bytes on any number of threads. An entry that --best cannot make smaller than its contents
// gets the frame it gets without --best.
TEST_F(OrvpackTest, CreateBestPacksSmallerOnAnyNumberOfThreadsAndExtractsTheSameFiles) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"in\\prose.txt", Wordy(300000, 1)},
      {"in\\sub\\more.txt", Wordy(40000, 2)},
      {"in\\sub\\b.dll", RandomBytes(70000, 99)},                      // no smaller than stored
      {"in\\zeros.bin", std::string(4 * 1024 * 1024, '\0')},  // near deflate's greatest ratio
      {"in\\empty.txt", ""},
      {"in\\tiny.txt", "abc"},
  };
  const char* const sameFrame[] = {"sub\\b.dll", "empty.txt", "tiny.txt"};
  MakeFiles(files);
  std::string in = Host(temp / "in");
  ASSERT_EQ(Run({"create", "-j", "1", Host(temp / "plain.dat"), in}).exitCode, 0);
  ProgramRun best = Run({"create", "--best", "-j", "1", Host(temp / "best.dat"), in});
  ASSERT_EQ(best.exitCode, 0) << best.err;
  EXPECT_EQ(best.err, "");
  std::string plain = Read("plain.dat");
  std::string packed = Read("best.dat");
  EXPECT_LT(packed.size(), plain.size());

  for (const Args& threads : {Args{"-j", "2"}, Args{"-j5"}, Args{}}) {
    Args arguments = {"create", "--best"};
    arguments.insert(arguments.end(), threads.begin(), threads.end());
    arguments.push_back(Host(temp / "many.dat"));
    arguments.push_back(in);
    ProgramRun many = Run(arguments);
    ASSERT_EQ(many.exitCode, 0) << many.err;
    EXPECT_TRUE(Read("many.dat") == packed) << (threads.empty() ? "default" : threads.back()) << " threads";
  }

  std::vector<Record> plainRecords = ReadTable(plain);
  std::vector<Record> bestRecords = ReadTable(packed);
  ASSERT_EQ(bestRecords.size(), files.size());
  ASSERT_EQ(plainRecords.size(), files.size());
  for (std::size_t i = 0; i < bestRecords.size(); ++i) {
    const Record& b = bestRecords[i];
    const Record& p = plainRecords[i];
    ASSERT_EQ(b.name, p.name);
    ASSERT_LE(uint64_t{b.offset} + b.size, packed.size()) << b.name;
    std::string frame = packed.substr(b.offset, b.size);
    // What the readers hold every frame to: no payload inflates beyond 1032 times its size.
    EXPECT_LE(uint64_t{GetLE32(frame, 4)}, 1032 * uint64_t{b.size - 8}) << b.name;
    bool same = std::find(std::begin(sameFrame), std::end(sameFrame), b.name) != std::end(sameFrame);
    if (same) {
      EXPECT_TRUE(frame == plain.substr(p.offset, p.size)) << b.name;
    } else {
      EXPECT_EQ(frame.substr(0, 4), std::string("PAC\0", 4)) << b.name;
    }
    if (!same && b.name.find(".txt") != std::string::npos) {
      EXPECT_LT(b.size, p.size) << b.name;
    }
  }

  for (const char* archive : {"plain.dat", "best.dat"}) {
    SCOPED_TRACE(archive);
    ProgramRun verify = Run({"verify", Host(temp / archive)});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    std::string out = std::string("out-") + archive;
    ProgramRun extract = Run({"extract", Host(temp / archive), Host(temp / out)});
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    for (const auto& file : files) EXPECT_TRUE(Read(out + file.first.substr(2)) == file.second) << file.first;
  }
  ProgramRun cat = Run({"cat", Host(temp / "best.dat"), "PROSE.TXT"});
  EXPECT_EQ(cat.exitCode, 0) << cat.err;
  EXPECT_TRUE(cat.out == files[0].second) << "cat gave " << cat.out.size() << " bytes";
}
#else
// Refused, never ignored: an archive packed without it would pass for one packed with it.
TEST_F(OrvpackTest, CreateBestIsRefusedWhereLibdeflateIsNotBuiltIn) {
  MakeFiles({{"in\\a.txt", "a"}});
  ProgramRun run = Run({"create", "--best", Host(temp / "a.dat"), Host(temp / "in")});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "orvpack: --best: this orvpack is built without libdeflate\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(Exists("a.dat"));
  EXPECT_FALSE(Exists("a.dat.orvpack-part"));
}
#endif

// A sample archive packed from a source folder when the tests were built (in the Windows builds by
// the native orvpack): as the tool takes it (a host path), as the framework reads it, and the
// source folder (a Windows path ending with a backslash).
struct PackedSample {
  bool found = false;   // the paths could be made
  bool packed = false;  // the sample is there
  std::string sample;
  std::string framed;
  std::string source;
};

PackedSample FindPackedSample(const char* name) {
  PackedSample packed;
#ifdef _WIN32
  packed.sample = ORV2Test::ProgramBesideTests(std::string("fixtures\\") + name);
  packed.sample.resize(packed.sample.size() - 4);  // ProgramBesideTests adds ".exe"
  packed.framed = packed.sample;
  packed.source = "Z:" ORV2_BEST_SAMPLE_SOURCE "\\";
  std::replace(packed.source.begin(), packed.source.end(), '/', '\\');
#else
  packed.sample = ORV2Test::ProgramBesideTests(std::string("fixtures/") + name);
  char path[4096];
  if (!ORV2::Platform::HostToWindowsPath(packed.sample.c_str(), path, sizeof path)) return packed;
  packed.framed = path;
  if (!ORV2::Platform::HostToWindowsPath(ORV2_BEST_SAMPLE_SOURCE, path, sizeof path)) return packed;
  packed.source = std::string(path) + "\\";
#endif
  packed.found = true;
  packed.packed = GetFileAttributesA(packed.framed.c_str()) != INVALID_FILE_ATTRIBUTES;
  return packed;
}

// An archive of a source folder packed with --best when the tests were built (in the Windows builds
// by the native orvpack, theirs having no --best): every command of every build reads it.
TEST_F(OrvpackTest, EveryCommandReadsAnArchivePackedWithBest) {
  PackedSample fixture = FindPackedSample("best-sample.dat");
  ASSERT_TRUE(fixture.found) << fixture.sample;
  if (!fixture.packed) {
    GTEST_SKIP() << fixture.sample << " was not packed: the Windows builds pack it with build/native's orvpack, "
                 << "so build the native preset first (or set ORV2_HOST_ORVPACK)";
  }
  const std::string& sample = fixture.sample;
  const std::string& framed = fixture.framed;
  const std::string& source = fixture.source;
  ProgramRun list = Run({"list", sample});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.out.size();) {
    std::size_t end = list.out.find('\n', at);
    names.push_back(list.out.substr(at, list.out.find('\t', at) - at));
    at = end == std::string::npos ? list.out.size() : end + 1;
  }
  ASSERT_GT(names.size(), 1u);
  ProgramRun verify = Run({"verify", sample});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  EXPECT_EQ(verify.err, "");
  ProgramRun extract = Run({"extract", sample, Host(temp / "out")});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  for (const std::string& name : names) {
    std::string original;
    ASSERT_TRUE(ReadWholeFile(source + name, original)) << name;
    EXPECT_TRUE(Read("out\\" + name) == original) << name;
  }
  ProgramRun cat = Run({"cat", sample, names[0]});
  EXPECT_EQ(cat.exitCode, 0) << cat.err;
  EXPECT_TRUE(cat.out == Read("out\\" + names[0])) << names[0];
  // This build's create, without --best, packs the same folder into more bytes.
  ASSERT_EQ(Run({"create", Host(temp / "plain.dat"), Host(source)}).exitCode, 0);
  std::string packed;
  ASSERT_TRUE(ReadWholeFile(framed, packed));
  EXPECT_LT(packed.size(), Read("plain.dat").size());
}

// A file of 4 GiB or more would be stored cut to its size modulo 2^32.
TEST_F(OrvpackTest, CreateRefusesAFileOf4GiB) {
  MakeFiles({{"in\\a.txt", "a"}});
  HANDLE file = CreateFileA((temp / "in\\huge.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LONG high = 1;
  bool sized = SetFilePointer(file, 0, &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(file);
  CloseHandle(file);
  ASSERT_TRUE(sized) << "no sparse file of 4 GiB here";
  ProgramRun run = Run({"create", Host(temp / "a.dat"), Host(temp / "in")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "orvpack: " + Host(temp / "in\\huge.bin") + ": is 4 GiB or larger, more than an entry can hold\n");
  EXPECT_FALSE(Exists("a.dat"));
  EXPECT_FALSE(Exists("a.dat.orvpack-part"));
}

TEST_F(OrvpackTest, NamesAreShownWithControlCharactersEscaped) {
  std::string forged = "a.txt\t1\t9\nforged\x1b[2J<b>";
  std::string shown = "a.txt<09>1<09>9<0A>forged<1B>[2J<3C>b>";
  ASSERT_TRUE(WriteWholeFile(temp / "n.dat", StoredArchive({{"Engine01\\ok.dll", "ok"}, {forged, "data"}})));
  ProgramRun list = Run({"list", Host(temp / "n.dat")});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out, "Engine01\\ok.dll\t2\t10\n" + shown + "\t4\t12\n");
  // Damaged, its name is shown the same way in every message.
  std::string damaged = StoredArchive({{forged, "data"}});
  damaged[damaged.size() - 12] = 'X';  // the frame's tag
  ASSERT_TRUE(WriteWholeFile(temp / "d.dat", damaged));
  EXPECT_EQ(Run({"verify", Host(temp / "d.dat")}).err, "orvpack: " + shown + ": unknown frame tag\n");
  EXPECT_EQ(Run({"cat", Host(temp / "d.dat"), "\x1b"}).err, "orvpack: <1B>: no such entry\n");
}

#ifndef _WIN32
// The host's own kinds of files and names, made with host calls.
TEST_F(OrvpackTest, CreateReadsOnlyRegularFilesBelowTheFolder) {
  struct Case {
    const char* what;
    std::string made;    // the host name made in the folder
    std::string shown;   // how the message names it, after the folder
    const char* cause;
  };
  const Case cases[] = {
      {"FIFO", "pipe", "pipe", "is not a regular file (a FIFO, device or socket)"},
      {"link out of the folder", "out", "out", "is a link, which is not followed"},
      {"link to the folder itself", "sub/loop", "sub/loop", "is a link, which is not followed"},
      {"backslash in a host name", "up\\..\\..\\secret", "up\\..\\..\\secret", "name holds a backslash, which separates folders in an archive"},
      {"escape in a host name", "x\x1b[31m", "x<1B>[31m", "name holds a character that Windows names cannot hold"},
      {"device name", "sub/COM1.txt", "sub/COM1.txt", "name would be refused on extraction (a device name, or dots and spaces alone)"},
      {"dots and spaces alone", " .", " .", "name would be refused on extraction (a device name, or dots and spaces alone)"},
  };
  MakeFiles({{"secret", "not to be packed"}});
  std::string folder = Host(temp / "in");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ORV2Test::RemoveTree(temp / "in\\");
    MakeFiles({{"in\\a.txt", "a"}, {"in\\sub\\b.txt", "b"}});
    std::string made = folder + "/" + c.made;
    if (std::string(c.what) == "FIFO") {
      ASSERT_EQ(mkfifo(made.c_str(), 0600), 0);
    } else if (std::string(c.what).compare(0, 4, "link") == 0) {
      ASSERT_EQ(symlink(c.made == "out" ? (Host(temp / "secret")).c_str() : "..", made.c_str()), 0);
    } else {
      ASSERT_TRUE(WriteWholeFile(temp / "in\\a.txt", "a"));
      std::FILE* file = std::fopen(made.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fclose(file);
    }
    ProgramRun run = Run({"create", Host(temp / "a.dat"), folder});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "orvpack: " + folder + "/" + c.shown + ": " + c.cause + "\n");
    EXPECT_FALSE(Exists("a.dat"));
    // The framework cannot name every one of them to remove it.
    EXPECT_EQ(unlink(made.c_str()), 0);
  }
}

// An interrupted create leaves neither the archive nor the file it was building.
TEST_F(OrvpackTest, CreateInterruptedBySignalRemovesItsFile) {
  std::string text;
  uint32_t state = 7;
  for (int i = 0; i < 3000000; ++i) {
    state = state * 1103515245u + 12345u;
    text += (state >> 16) & 1 ? 'a' : 'b';  // slow to compress at level 9
  }
  MakeFiles({{"in\\1.txt", text}, {"in\\2.txt", text}, {"in\\3.txt", text}, {"in\\4.txt", text}});
  std::string archive = Host(temp / "a.dat");
  std::string part = archive + ".orvpack-part";
  for (int signal : {SIGINT, SIGTERM}) {
    std::string in = Host(temp / "in");
    Process child;
    ProgramStart start;
    start.program = program;
    start.arguments = {"create", "-j1", archive, in};
    ASSERT_TRUE(child.Start(start));
    struct stat info;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stat(part.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(stat(archive.c_str(), &info), -1) << "finished before it could be interrupted";
    child.Kill(signal);
    ProgramEnd end = child.Wait();
    ASSERT_TRUE(end.ended);
    EXPECT_TRUE(end.signalled && end.signal == signal) << end.signal << " " << end.code;
    EXPECT_FALSE(Exists("a.dat.orvpack-part")) << signal;
    EXPECT_FALSE(Exists("a.dat")) << signal;
  }
}
#endif


// ---- LZMA frames (create --lzma)


// The tag of each entry's frame in a finished archive.
std::vector<std::string> FrameTags(const std::string& archive) {
  std::vector<std::string> tags;
  for (const Record& record : ReadTable(archive)) tags.push_back(archive.substr(record.offset, 3));
  return tags;
}

// LZMA frames come out as the same files, smaller than deflate's, as the same bytes for every
// number of threads; what LZMA cannot make smaller is stored.
TEST_F(OrvpackTest, CreateLzmaPacksSmallerTheSameOnAnyNumberOfThreadsAndEveryCommandReadsIt) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"in\\empty.txt", ""},
      {"in\\noise.bin", RandomBytes(70000, 8)},
      {"in\\sub\\more.txt", Wordy(40000, 2)},
      {"in\\text.txt", Wordy(300000, 1)},
      {"in\\tiny.txt", "abc"},
      {"in\\zeros.bin", std::string(1024 * 1024, '\0')},
  };
  MakeFiles(files);
  std::string in = Host(temp / "in");
  ASSERT_EQ(Run({"create", "-j", "1", Host(temp / "plain.dat"), in}).exitCode, 0);
  ProgramRun one = Run({"create", "--lzma", "-j", "1", Host(temp / "lzma.dat"), in});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.err, "");
  std::string reference = Read("lzma.dat");
  EXPECT_LT(reference.size(), Read("plain.dat").size());
  // In listing order: empty, noise, sub\more, text, tiny, zeros.
  EXPECT_EQ(FrameTags(reference), (std::vector<std::string>{"RAW", "RAW", "LZM", "LZM", "RAW", "LZM"}));
  for (const Args& threads : {Args{"-j", "2"}, Args{"-j5"}, Args{}}) {
    Args arguments = {"create", "--lzma"};
    arguments.insert(arguments.end(), threads.begin(), threads.end());
    arguments.push_back(Host(temp / "many.dat"));
    arguments.push_back(in);
    ASSERT_EQ(Run(arguments).exitCode, 0);
    EXPECT_TRUE(Read("many.dat") == reference) << (threads.empty() ? "default" : threads.back()) << " threads";
  }
  std::string archive = Host(temp / "lzma.dat");
  ProgramRun list = Run({"list", archive});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("text.txt\t300000\t"), std::string::npos) << list.out;
  ProgramRun verify = Run({"verify", archive});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  ProgramRun extract = Run({"extract", archive, Host(temp / "out")});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  for (const auto& file : files) EXPECT_TRUE(Read("out" + file.first.substr(2)) == file.second) << file.first;
  ProgramRun cat = Run({"cat", archive, "SUB\\MORE.TXT"});
  EXPECT_EQ(cat.exitCode, 0) << cat.err;
  EXPECT_TRUE(cat.out == files[2].second);
}

// A damaged LZMA entry is a damaged entry like any other: verify names it with the cause, cat
// and extract refuse it and write nothing of it.
TEST_F(OrvpackTest, DamagedLzmaEntriesAreNamedAndWriteNothing) {
  MakeFiles({{"in\\a.txt", Wordy(20000, 3)}, {"in\\b.txt", Wordy(30000, 4)}, {"in\\c.txt", Wordy(25000, 5)}});
  ASSERT_EQ(Run({"create", "--lzma", Host(temp / "a.dat"), Host(temp / "in")}).exitCode, 0);
  std::string bytes = Read("a.dat");
  std::vector<Record> records = ReadTable(bytes);
  ASSERT_EQ(records.size(), 3u);
  ASSERT_EQ(FrameTags(bytes), (std::vector<std::string>{"LZM", "LZM", "LZM"}));
  // b.txt: its stream cut short (the record gives its frame three bytes less); c.txt: a
  // dictionary of 16 MiB.
  std::string shorter;
  PutLE32(shorter, records[1].size - 3);
  bytes.replace(records[1].offsetAt + 4, 4, shorter);
  std::string dictionary;
  PutLE32(dictionary, 16u << 20);
  bytes.replace(records[2].offset + 8 + 1, 4, dictionary);
  ASSERT_TRUE(WriteWholeFile(temp / "a.dat", bytes));
  std::string archive = Host(temp / "a.dat");

  ProgramRun verify = Run({"verify", archive});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_EQ(verify.err, "orvpack: b.txt: cannot be decompressed\norvpack: c.txt: LZMA dictionary larger than 8 MiB\n");
  ProgramRun cat = Run({"cat", archive, "b.txt"});
  EXPECT_EQ(cat.exitCode, 1);
  EXPECT_EQ(cat.out, "");
  ProgramRun extract = Run({"extract", archive, Host(temp / "out")});
  EXPECT_EQ(extract.exitCode, 1);
  EXPECT_EQ(extract.err, "orvpack: b.txt: cannot be decompressed\n");
  EXPECT_EQ(Read("out\\a.txt"), Wordy(20000, 3));
  EXPECT_FALSE(Exists("out\\b.txt"));
  EXPECT_FALSE(Exists("out\\c.txt"));
}

// Readers from before LZMA frames know "PAC" and "RAW" only, and refuse any other tag as damage:
// shown here with a tag this reader does not know either, in place of an LZMA frame's.
TEST_F(OrvpackTest, AFrameOfAKindTheReaderDoesNotKnowIsRefusedWithNothingWritten) {
  MakeFiles({{"in\\a.txt", Wordy(20000, 6)}, {"in\\b.txt", "stored"}});
  ASSERT_EQ(Run({"create", "--lzma", Host(temp / "a.dat"), Host(temp / "in")}).exitCode, 0);
  std::string bytes = Read("a.dat");
  std::vector<Record> records = ReadTable(bytes);
  ASSERT_EQ(FrameTags(bytes), (std::vector<std::string>{"LZM", "RAW"}));
  bytes[records[0].offset + 2] = 'X';  // "LZX\0"
  ASSERT_TRUE(WriteWholeFile(temp / "a.dat", bytes));
  std::string archive = Host(temp / "a.dat");
  ProgramRun verify = Run({"verify", archive});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_EQ(verify.err, "orvpack: a.txt: unknown frame tag\n");
  ProgramRun extract = Run({"extract", archive, Host(temp / "out")});
  EXPECT_EQ(extract.exitCode, 1);
  EXPECT_EQ(extract.err, "orvpack: a.txt: unknown frame tag\n");
  EXPECT_FALSE(Exists("out\\a.txt"));
  ProgramRun list = Run({"list", archive});
  EXPECT_EQ(list.out, "a.txt\t?\t" + std::to_string(records[0].size) + "\nb.txt\t6\t14\n");
}

#ifdef ORV2_ORVPACK_BEST
// --lzma with --best: each entry gets the smaller of its LZMA and its libdeflate frame.
TEST_F(OrvpackTest, CreateLzmaWithBestTakesTheSmallerFrameOfEachEntry) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"in\\short.txt", "abcabcabcabcabcabcabcabcabcabcabcabc-abcabcabcabcabc"},
      {"in\\text.txt", Wordy(200000, 7)},
      {"in\\noise.bin", RandomBytes(20000, 9)},
  };
  MakeFiles(files);
  std::string in = Host(temp / "in");
  ASSERT_EQ(Run({"create", "--best", "-j", "1", Host(temp / "best.dat"), in}).exitCode, 0);
  ASSERT_EQ(Run({"create", "--lzma", "-j", "1", Host(temp / "lzma.dat"), in}).exitCode, 0);
  ProgramRun both = Run({"create", "--lzma", "--best", "-j", "2", Host(temp / "both.dat"), in});
  ASSERT_EQ(both.exitCode, 0) << both.err;
  std::vector<Record> best = ReadTable(Read("best.dat"));
  std::vector<Record> lzma = ReadTable(Read("lzma.dat"));
  std::vector<Record> chosen = ReadTable(Read("both.dat"));
  ASSERT_EQ(chosen.size(), files.size());
  std::vector<std::string> tags = FrameTags(Read("both.dat"));
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    SCOPED_TRACE(chosen[i].name);
    EXPECT_EQ(chosen[i].size, std::min(best[i].size, lzma[i].size));
  }
  // The short text is smaller deflated, the long one in LZMA; the noise is stored either way.
  EXPECT_EQ(tags, (std::vector<std::string>{"RAW", "PAC", "LZM"}));
  ASSERT_EQ(Run({"extract", Host(temp / "both.dat"), Host(temp / "out")}).exitCode, 0);
  for (const auto& file : files) EXPECT_TRUE(Read("out" + file.first.substr(2)) == file.second) << file.first;
}
#endif

// An archive of a source folder packed with --lzma when the tests were built by the native
// orvpack (in the Windows builds build/native's): every command of every build reads it, and this
// build's create --lzma makes the same bytes of the same folder.
TEST_F(OrvpackTest, EveryCommandReadsANativeLzmaArchiveAndCreateMakesTheSameBytes) {
  PackedSample fixture = FindPackedSample("lzma-sample.dat");
  ASSERT_TRUE(fixture.found) << fixture.sample;
  if (!fixture.packed) {
    GTEST_SKIP() << fixture.sample << " was not packed: the Windows builds pack it with build/native's orvpack, "
                 << "so build the native preset first (or set ORV2_HOST_ORVPACK)";
  }
  const std::string& sample = fixture.sample;
  const std::string& framed = fixture.framed;
  const std::string& source = fixture.source;
  std::string packed;
  ASSERT_TRUE(ReadWholeFile(framed, packed));
  std::vector<std::string> tags = FrameTags(packed);
  EXPECT_NE(std::find(tags.begin(), tags.end(), "LZM"), tags.end());
  ProgramRun verify = Run({"verify", sample});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  ProgramRun extract = Run({"extract", sample, Host(temp / "out")});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  std::vector<Record> records = ReadTable(packed);
  ASSERT_GT(records.size(), 1u);
  for (const Record& record : records) {
    std::string original;
    ASSERT_TRUE(ReadWholeFile(source + record.name, original)) << record.name;
    EXPECT_TRUE(Read("out\\" + record.name) == original) << record.name;
  }
  ProgramRun again = Run({"create", "--lzma", Host(temp / "again.dat"), Host(source)});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(Read("again.dat") == packed) << "this build's orvpack packs the folder into other bytes";
}

}  // namespace
