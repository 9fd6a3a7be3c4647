#include "ArchiveTestsSupport.h"

#include "common/TempFolder.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <unistd.h>

#include "platform/HostPath.h"
#endif

namespace ArchiveTestSupport {

#ifdef _WIN32
bool MakeSymbolicLink(const std::string& linkPath, const std::string& target, bool folder) {
  // Present from Vista on (and in Wine); unprivileged creation needs developer mode.
  using Create = BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto create = kernel != nullptr ? reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(kernel, "CreateSymbolicLinkA"))) : nullptr;
  if (create == nullptr) return false;
  const DWORD kFolder = 1;
  const DWORD kUnprivileged = 2;
  bool made = create(linkPath.c_str(), target.c_str(), (folder ? kFolder : 0) | kUnprivileged) != 0 ||
              create(linkPath.c_str(), target.c_str(), folder ? kFolder : 0) != 0;
  // Wine's call reports success and makes nothing.
  DWORD attributes = GetFileAttributesA(linkPath.c_str());
  return made && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool MakeHardLink(const std::string& linkPath, const std::string& existing) {
  return CreateHardLinkA(linkPath.c_str(), existing.c_str(), nullptr) != FALSE;
}
#else
namespace {
std::string HostOf(const std::string& windows) {
  char host[4096];
  return ORV2::Platform::WindowsToHostPath(windows.c_str(), host, sizeof host) ? std::string(host) : std::string();
}
}  // namespace

bool MakeSymbolicLink(const std::string& linkPath, const std::string& target, bool) {
  std::string name = HostOf(linkPath);
  std::string to = HostOf(target);
  return !name.empty() && !to.empty() && ::symlink(to.c_str(), name.c_str()) == 0;
}

bool MakeHardLink(const std::string& linkPath, const std::string& existing) {
  std::string name = HostOf(linkPath);
  std::string from = HostOf(existing);
  return !name.empty() && !from.empty() && ::link(from.c_str(), name.c_str()) == 0;
}
#endif

void ArchiveFixture::SetUp() {
  ORV2Test::CoreTest::SetUp();
  m_folder = std::make_unique<ORV2Test::TempFolder>();
  ASSERT_TRUE(m_folder->Ok());
}

void ArchiveFixture::TearDown() {
  m_folder.reset();
  ORV2Test::CoreTest::TearDown();
}

std::string ArchiveFixture::Path(const std::string& relative) const { return m_folder->Path() + relative; }

void ArchiveFixture::WriteFile(const std::string& windowsPath, const Bytes& bytes) const {
  ASSERT_TRUE(ORV2Test::WriteWholeFile(windowsPath, std::string(bytes.begin(), bytes.end()))) << windowsPath;
}

Bytes ArchiveFixture::ReadFile(const std::string& windowsPath) const {
  std::string bytes;
  EXPECT_TRUE(ORV2Test::ReadWholeFile(windowsPath, bytes)) << windowsPath << " cannot be read";
  return Bytes(bytes.begin(), bytes.end());
}

bool ArchiveFixture::Exists(const std::string& windowsPath) const {
  return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void ArchiveFixture::MakeFolder(const std::string& windowsPath) const {
  // Every level, from the top down.
  for (std::size_t at = windowsPath.find('\\', 3); at != std::string::npos; at = windowsPath.find('\\', at + 1)) {
    CreateDirectoryA(windowsPath.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryA(windowsPath.c_str(), nullptr);
  ASSERT_TRUE(Exists(windowsPath)) << windowsPath;
}

void ArchiveFixture::RemoveAll(const std::string& windowsPath) const {
  std::string folder = windowsPath.back() == '\\' ? windowsPath : windowsPath + "\\";
  if (Exists(windowsPath)) ORV2Test::RemoveTree(folder);
}

ORV2::ElementRef<ORV2::Archive> ArchiveFixture::NewArchive() {
  ORV2::ElementRef<ORV2::Archive> archive = ORV2::MakeElement<ORV2::Archive>();
  EXPECT_TRUE(archive);
  return archive;
}

ORV2::ElementRef<ORV2::Archive> ArchiveFixture::OpenBytes(const Bytes& bytes, const std::string& name) {
  WriteFile(Path(name), bytes);
  ORV2::ElementRef<ORV2::Archive> archive = NewArchive();
  if (archive) {
    EXPECT_EQ(archive->SetMode(ORV2::Archive::ModeRead), ORV2::ResultOk);
    EXPECT_EQ(archive->Open(Path(name).c_str()), ORV2::ResultOk);
  }
  return archive;
}

}  // namespace ArchiveTestSupport
