// Writes the fuzzer's seed corpus into the folder named on the command line (a host path): a few
// tiny archives built with the framework's Archive, the same kind packed as orvpack create --best
// packs them (libdeflate's streams), and broken ones made from them by changing single fields, so
// that the fuzzer starts from every shape of the format. Run by hand when the
// format's seeds need renewing; the output is kept in fuzz/corpus.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "FrameCompressor.h"
#include "PackWriter.h"
#include "archive/Archive.h"
#include "common/TempFolder.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "kinds/Kinds.h"
#include "platform/WinApi.h"
#include "stream/Stream.h"

namespace {

using Contents = std::vector<std::pair<std::string, std::string>>;

// Builds an archive of the given entries through BeginEntry/EndEntry and returns its bytes.
bool Build(const std::string& path, const Contents& entries, std::string& bytes) {
  ORV2::ElementRef<ORV2::Archive> archive = ORV2::MakeElement<ORV2::Archive>();
  if (!archive || archive->SetMode(ORV2::Archive::ModeWrite) != ORV2::ResultOk ||
      archive->Open(path.c_str()) != ORV2::ResultOk) {
    return false;
  }
  for (const auto& entry : entries) {
    ORV2::Stream* stream = archive->BeginEntry(entry.first.c_str());
    if (stream == nullptr) return false;
    uint32_t length = static_cast<uint32_t>(entry.second.size());
    if (stream->WriteBytes(entry.second.data(), length) != length) return false;
    if (archive->EndEntry() != ORV2::ResultOk) return false;
  }
  if (archive->Close() != ORV2::ResultOk) return false;
  return ORV2Test::ReadWholeFile(path, bytes);
}

// Packs the entries as orvpack create does with the settings (its writer, from files in a scratch
// folder) and returns the archive's bytes.
bool BuildPacked(const std::string& scratch, const Contents& entries, const OrvPack::PackSettings& settings,
                 std::string& bytes) {
  std::string folder = scratch + "-tree\\";
  std::vector<OrvPack::SourceFile> files;
  bool written = CreateDirectoryA(folder.c_str(), nullptr) != 0;
  for (const auto& entry : entries) {
    for (std::size_t slash = entry.first.find('\\'); written && slash != std::string::npos;
         slash = entry.first.find('\\', slash + 1)) {
      CreateDirectoryA((folder + entry.first.substr(0, slash)).c_str(), nullptr);
    }
    written = written && ORV2Test::WriteWholeFile(folder + entry.first, entry.second);
    files.push_back({entry.first, static_cast<uint32_t>(entry.second.size())});
  }
  OrvPack::PackFailure failure;
  bool packed = written && OrvPack::WritePack(scratch, folder, files, settings, nullptr, &failure);
  ORV2Test::RemoveTree(folder);
  return packed && ORV2Test::ReadWholeFile(scratch, bytes);
}

void Put32(std::string& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t Get32(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The offset of the first entry's frame: the first record's offset field (version word present).
uint32_t FirstFrame(const std::string& bytes) {
  uint32_t nameLength = static_cast<uint8_t>(bytes[20]) | static_cast<uint8_t>(bytes[21]) << 8;
  return Get32(bytes, 22 + nameLength);
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: archive_fuzz_seeds FOLDER\n");
    return 2;
  }
  char folder[4096];
  if (!ORV2::Platform::HostToWindowsPath(argv[1], folder, sizeof folder - 1)) return 1;
  std::string out = folder;
  if (out.back() != '\\') out += '\\';
  if (ORV2::StartCore() == nullptr) return 1;

  const Contents two = {{"a.txt", "0123456789"}, {"Engine01\\b.dll", Repeat("MZ\x90", 40)}};
  const Contents groups = {{"Engine01\\Kernel01.dll", Repeat("kernel", 30)},
                           {"Engine01\\Audio\\AudioDS.dll", "audio"},
                           {"ActiveX\\ORVCtrl1.dll", Repeat("ctrl", 20)},
                           {"FireFox\\plugins\\NPOrv.dll", "plugin"}};
  const Contents odd = {{"Same.txt", "first"}, {"SAME.TXT", "second"}, {"empty.txt", ""},
                        {"..\\escape.txt", "out"}, {"sub/forward.txt", "slash"}};
  // Names that meet the links the target lays in the extraction folder.
  const Contents links = {{"ok.txt", "ok"}, {"flnk", "over the file link"}, {"HARD", "over the hard link"},
                          {"lnk\\through.txt", "through the folder link"}};

  std::vector<std::pair<std::string, std::string>> seeds;
  std::string scratch = out + "building.tmp";
  for (const auto& [name, entries] : {std::make_pair("valid-two.dat", two),
                                       std::make_pair("valid-groups.dat", groups),
                                       std::make_pair("valid-odd-names.dat", odd),
                                       std::make_pair("valid-links.dat", links)}) {
    std::string bytes;
    if (!Build(scratch, entries, bytes)) {
      std::fprintf(stderr, "archive_fuzz_seeds: %s could not be built\n", name);
      return 1;
    }
    seeds.emplace_back(name, bytes);
  }
  // Entries long enough for libdeflate to do better than stored bytes, with its own block choices
  // and codes (the tiny entries of the other seeds come out as compress2 makes them), and two that
  // it leaves to compress2.
  std::string prose;
  for (int i = 0; i < 60; ++i) prose += "frame " + std::to_string(i * 7919 % 97) + (i % 5 == 0 ? " entry\n" : " of the payload ");
  const Contents best = {{"Engine01\\Kernel01.dll", Repeat("MZ\x90kernel", 40)}, {"readme.txt", prose},
                         {"a.txt", "0123456789"}, {"empty.txt", ""}};
  if (!OrvPack::BestCompressionBuiltIn()) {
    std::fprintf(stderr, "archive_fuzz_seeds: built without libdeflate, so the --best seeds cannot be made\n");
    return 1;
  }
  std::string packed;
  OrvPack::PackSettings bestSettings;
  bestSettings.best = true;
  if (!BuildPacked(scratch, best, bestSettings, packed)) {
    std::fprintf(stderr, "archive_fuzz_seeds: valid-best.dat could not be built\n");
    return 1;
  }
  seeds.emplace_back("valid-best.dat", packed);
  // The same entries as create --lzma packs them: LZMA frames for the two long ones, the short
  // ones stored.
  std::string lzma;
  OrvPack::PackSettings lzmaSettings;
  lzmaSettings.lzma = true;
  if (!BuildPacked(scratch, best, lzmaSettings, lzma)) {
    std::fprintf(stderr, "archive_fuzz_seeds: valid-lzma.dat could not be built\n");
    return 1;
  }
  seeds.emplace_back("valid-lzma.dat", lzma);
  DeleteFileA(scratch.c_str());

  const std::string base = seeds[0].second;
  const uint32_t frame = FirstFrame(base);
  std::string b;

  b = base.substr(0, 30);  // the table ends inside the second record
  seeds.emplace_back("broken-short-table.dat", b);
  b = base;
  for (std::size_t i = frame + 10; i < frame + 14 && i < b.size(); ++i) b[i] = static_cast<char>(b[i] ^ 0x5A);
  seeds.emplace_back("broken-damaged-pac.dat", b);
  b = base;
  Put32(b, frame + 4, 0xFFFFFFF0u);  // a length no payload of this size can inflate to
  seeds.emplace_back("broken-huge-length.dat", b);
  b = base;
  std::memcpy(&b[frame], "RAW", 4);  // stored frame claiming more than the file holds
  Put32(b, frame + 4, 100000);
  seeds.emplace_back("broken-raw-short.dat", b);
  b = base;
  std::memcpy(&b[frame], "XYZ", 4);  // a tag nobody knows
  seeds.emplace_back("broken-unknown-tag.dat", b);
  b = base;
  Put32(b, 16, 0x7FFFFFFFu);  // a count far beyond the records present
  seeds.emplace_back("broken-huge-count.dat", b);
  b = base;
  Put32(b, 22 + 6, 0xFFFFFFF0u);  // the first record's offset far past the end
  Put32(b, 22 + 6 + 4, 0xFFFFFFFFu);
  seeds.emplace_back("broken-huge-offset.dat", b);
  // The LZMA seed's first LZMA frame: its stream cut short by its record, and its properties
  // asking for a 16 MiB dictionary.
  uint32_t lzmaPlace = 20;  // where the record keeps the frame's offset
  for (uint32_t at = 20, i = 0; i < Get32(lzma, 16); ++i) {
    lzmaPlace = at + 2 + (static_cast<uint8_t>(lzma[at]) | static_cast<uint8_t>(lzma[at + 1]) << 8);
    if (lzma.compare(Get32(lzma, lzmaPlace), 4, std::string("LZM\0", 4)) == 0) break;
    at = lzmaPlace + 8;
  }
  const uint32_t lzmaFrame = Get32(lzma, lzmaPlace);
  b = lzma;
  Put32(b, lzmaPlace + 4, Get32(b, lzmaPlace + 4) - 4);
  seeds.emplace_back("broken-lzma-cut.dat", b);
  b = lzma;
  Put32(b, lzmaFrame + 8 + 1, 16u << 20);
  seeds.emplace_back("broken-lzma-dictionary.dat", b);
  // The same table without the version word: the flag is 0 and the tag follows at once.
  b = base.substr(0, 3) + std::string(1, '\0') + base.substr(8);
  seeds.emplace_back("broken-no-version.dat", b);

  int failed = 0;
  for (const auto& seed : seeds) {
    if (!ORV2Test::WriteWholeFile(out + seed.first, seed.second)) {
      std::fprintf(stderr, "archive_fuzz_seeds: %s could not be written\n", seed.first.c_str());
      failed = 1;
    }
  }
  ORV2::StopCore();
  return failed;
}
