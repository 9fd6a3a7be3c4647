/*
 * Gives each test a temporary folder of its own, made in SetUp after the core test's setup and
 * dropped in TearDown before the core teardown. The helpers read and write files there through the
 * Windows API rather than through the archive. OpenBytes writes bytes to a file in that folder and
 * opens a read-mode archive element on it. OpenReadStream does the same with a binary stream kept
 * in the fixture, replacing any earlier one.
 */
#include "ArchiveTestsSupport.h"

#include "common/TempFolder.h"
#include "platform/WinApi.h"


namespace ArchiveTestSupport {


void ArchiveFixture::SetUp() {
  ORV2Test::CoreTest::SetUp();
  m_folder = std::make_unique<ORV2Test::TempFolder>();
  ASSERT_TRUE(m_folder->Ok());
}

void ArchiveFixture::TearDown() {
  // The read stream is released first because it may still hold f.dat open inside the folder that
  // is about to be removed.
  m_readStream.Reset(nullptr);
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

// Failures of CreateDirectoryA on levels that already exist are ignored; only the final folder's
// existence is asserted.
void ArchiveFixture::MakeFolder(const std::string& windowsPath) const {
  // Every level, from the top down.
  for (std::size_t at = windowsPath.find('\\', 3); at != std::string::npos; at = windowsPath.find('\\', at + 1)) {
    CreateDirectoryA(windowsPath.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryA(windowsPath.c_str(), nullptr);
  ASSERT_TRUE(Exists(windowsPath)) << windowsPath;
}

void ArchiveFixture::RemoveAll(const std::string& windowsPath) const {
  // RemoveTree is given the folder with a trailing backslash, and only when the path exists.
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

ORV2::Stream* ArchiveFixture::OpenReadStream(const Bytes& bytes) {
  // The earlier stream is released before f.dat is written again, so it no longer holds the file.
  m_readStream.Reset(nullptr);
  WriteFile(Path("f.dat"), bytes);
  m_readStream.Reset(ORV2::CreateElement<ORV2::BinaryStream>(ORV2::GetCore()));
  ORV2::Stream* file = ORV2::QueryInterfaceOf<ORV2::Stream>(m_readStream.Get());
  EXPECT_NE(file, nullptr);
  // If the element has no Stream interface, the failure is recorded and nullptr is returned
  // without opening anything.
  if (file == nullptr) return nullptr;
  EXPECT_EQ(m_readStream->SetFileName(Path("f.dat").c_str()), ORV2::ResultOk);
  EXPECT_EQ(file->SetMode(ORV2::Stream::ModeRead), ORV2::ResultOk);
  EXPECT_EQ(file->Open(), ORV2::ResultOk);
  return file;
}

}  // namespace ArchiveTestSupport
