// Files: CreateFileA's dispositions and errors, the handle operations, deleting, moving and
// attributes. The same tests run on our Linux layer and, under Wine, on the Windows API.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>
#include <functional>
#include <string>

#include "PlatformTest.h"

namespace ORV2Test {
namespace {

using FilesTest = PlatformTest;

struct DispositionCase {
  const char* label;
  bool existing;  // a 5-byte file is there beforehand
  DWORD access;
  DWORD disposition;
  bool opens;
  DWORD error;  // GetLastError afterwards (also after success)
  bool existsAfter;
  DWORD sizeAfter;
};

TEST_F(FilesTest, DispositionsCreateOpenAndTruncateAsWindowsDoes) {
  const DWORD rw = GENERIC_READ | GENERIC_WRITE;
  const DispositionCase cases[] = {
      {"new, missing", false, rw, CREATE_NEW, true, ERROR_SUCCESS, true, 0},
      {"new, existing", true, rw, CREATE_NEW, false, ERROR_FILE_EXISTS, true, 5},
      {"always, missing", false, rw, CREATE_ALWAYS, true, ERROR_SUCCESS, true, 0},
      {"always, existing", true, rw, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, true, 0},
      {"open existing, missing", false, rw, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, false, 0},
      {"open existing, existing", true, GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS, true, 5},
      {"open always, missing", false, rw, OPEN_ALWAYS, true, ERROR_SUCCESS, true, 0},
      {"open always, existing", true, GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, true, 5},
      {"truncate, missing", false, GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, false, 0},
      {"truncate, existing", true, GENERIC_WRITE, TRUNCATE_EXISTING, true, ERROR_SUCCESS, true, 0},
  };
  for (const DispositionCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.existing) Make("f.bin", "12345");
    SetLastError(12345);
    HANDLE file = Open("f.bin", c.access, FILE_SHARE_READ, c.disposition);
    DWORD error = GetLastError();
    EXPECT_EQ(c.opens, file != INVALID_HANDLE_VALUE);
    EXPECT_EQ(c.error, error);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD high = 7;
      EXPECT_EQ(c.sizeAfter, GetFileSize(file, &high));
      EXPECT_EQ(0u, high);
      EXPECT_EQ(0u, SetFilePointer(file, 0, nullptr, FILE_CURRENT));
      EXPECT_TRUE(CloseHandle(file));
    }
    EXPECT_EQ(c.existsAfter, Exists("f.bin"));
    if (c.existsAfter) {
      EXPECT_EQ(c.sizeAfter, Contents("f.bin").size());
    }
    DeleteFileA(At("f.bin").c_str());
  }
}

TEST_F(FilesTest, OpenErrorsNameTheirCause) {
  MakeFolder("dir");
  Make("file.txt", "x");
  struct Case {
    const char* name;
    DWORD disposition;
    DWORD error;
  } cases[] = {
      {"missing\\f.txt", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},   // the folder is missing
      {"missing\\f.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"file.txt\\f.txt", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},  // a file is no folder
      {"dir", OPEN_EXISTING, ERROR_ACCESS_DENIED},             // a folder is not opened as a file
      {"dir", OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {"dir", CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {"a*b.txt", OPEN_ALWAYS, ERROR_INVALID_NAME},
      {"a?b.txt", CREATE_NEW, ERROR_INVALID_NAME},
      {"a|b.txt", OPEN_ALWAYS, ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    HANDLE file = Open(c.name, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(c.error, GetLastError());
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  // Nothing was created on the way.
  EXPECT_FALSE(Exists("missing"));
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(At("dir").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder opened with FILE_FLAG_BACKUP_SEMANTICS: a handle that tells the folder's identity (the
// same for every handle on it, kept through a rename, another for every other file) and, held
// without delete sharing, keeps the folder from being renamed.
TEST_F(FilesTest, AFolderOpensWithBackupSemanticsAndTellsItsIdentity) {
  MakeFolder("a");
  MakeFolder("b");
  Make("f.txt", "xyz");
  struct Identity {
    DWORD attributes = 0;
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    DWORD size = 0;
    bool operator==(const Identity& other) const {
      return volume == other.volume && high == other.high && low == other.low;
    }
  };
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  auto identify = [&](const std::string& name, DWORD share, HANDLE* keep = nullptr) {
    Identity identity;
    HANDLE handle = CreateFileA(At(name).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, handle) << name << ": " << GetLastError();
    if (handle == INVALID_HANDLE_VALUE) return identity;
    BY_HANDLE_FILE_INFORMATION info;
    std::memset(&info, 0, sizeof info);
    EXPECT_TRUE(GetFileInformationByHandle(handle, &info)) << name;
    identity = {info.dwFileAttributes, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                info.nFileSizeLow};
    if (keep != nullptr) {
      *keep = handle;
    } else {
      EXPECT_TRUE(CloseHandle(handle));
    }
    return identity;
  };
  Identity a = identify("a", all);
  EXPECT_NE(0u, a.attributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(0u, a.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_TRUE(a == identify("a", all));
  EXPECT_FALSE(a == identify("b", all));
  Identity file = identify("f.txt", all);
  EXPECT_EQ(0u, file.attributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(3u, file.size);
  EXPECT_FALSE(a == file);
  // Without the flag a folder is still no file to open.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open("a", GENERIC_READ, all));

  HANDLE hold = INVALID_HANDLE_VALUE;
  identify("a", FILE_SHARE_READ | FILE_SHARE_WRITE, &hold);
  ASSERT_NE(INVALID_HANDLE_VALUE, hold);
  SetLastError(0);
  EXPECT_FALSE(MoveFileA(At("a").c_str(), At("moved").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  // Others may still look at it.
  EXPECT_TRUE(a == identify("a", all));
  EXPECT_TRUE(CloseHandle(hold));
  ASSERT_TRUE(MoveFileA(At("a").c_str(), At("moved").c_str()));
  EXPECT_TRUE(a == identify("moved", all));
}

TEST_F(FilesTest, ReadWritePositionAndCut) {
  HANDLE file = Open("data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
  EXPECT_EQ(10u, done);
  EXPECT_EQ(10u, SetFilePointer(file, 0, nullptr, FILE_CURRENT));

  char buffer[16] = {};
  EXPECT_EQ(4u, SetFilePointer(file, 4, nullptr, FILE_BEGIN));
  ASSERT_TRUE(ReadFile(file, buffer, 3, &done, nullptr));
  EXPECT_EQ(3u, done);
  EXPECT_EQ(std::string("456"), std::string(buffer, 3));
  EXPECT_EQ(5u, SetFilePointer(file, -2, nullptr, FILE_CURRENT));
  EXPECT_EQ(9u, SetFilePointer(file, -1, nullptr, FILE_END));

  // A read across the end delivers what is there; at the end it delivers nothing, successfully.
  ASSERT_TRUE(ReadFile(file, buffer, 8, &done, nullptr));
  EXPECT_EQ(1u, done);
  EXPECT_EQ('9', buffer[0]);
  ASSERT_TRUE(ReadFile(file, buffer, 8, &done, nullptr));
  EXPECT_EQ(0u, done);

  // A move before the start fails and leaves the position.
  SetLastError(0);
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file, -11, nullptr, FILE_END));
  EXPECT_EQ(ERROR_NEGATIVE_SEEK, GetLastError());
  EXPECT_EQ(10u, SetFilePointer(file, 0, nullptr, FILE_CURRENT));

  // Writing past the end fills the gap with zeros.
  EXPECT_EQ(12u, SetFilePointer(file, 12, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(file, "Z", 1, &done, nullptr));
  EXPECT_EQ(13u, GetFileSize(file, nullptr));

  // SetEndOfFile cuts (or extends) the file at the position.
  EXPECT_EQ(3u, SetFilePointer(file, 3, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(3u, GetFileSize(file, nullptr));
  EXPECT_EQ(6u, SetFilePointer(file, 6, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file));
  // Flushing puts it on the disk and changes nothing else.
  EXPECT_TRUE(FlushFileBuffers(file));
  EXPECT_EQ(6u, GetFileSize(file, nullptr));
  ASSERT_TRUE(CloseHandle(file));
  EXPECT_EQ(std::string("012\0\0\0", 6), Contents("data.bin"));
}

TEST_F(FilesTest, PositionsBeyondFourGigabytesUseTheHighPart) {
  HANDLE file = Open("big.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  LONG high = 1;
  EXPECT_EQ(16u, SetFilePointer(file, 16, &high, FILE_BEGIN));
  EXPECT_EQ(1, high);
  // The high part makes a signed 64-bit distance: -1 moves one byte back.
  high = -1;
  EXPECT_EQ(15u, SetFilePointer(file, -1, &high, FILE_CURRENT));
  EXPECT_EQ(1, high);
  high = 0;
  EXPECT_EQ(0u, SetFilePointer(file, 0, &high, FILE_BEGIN));
  EXPECT_EQ(0, high);
  // Without a high part the distance is a signed 32-bit number.
  SetLastError(0);
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file, -1, nullptr, FILE_BEGIN));
  EXPECT_EQ(ERROR_NEGATIVE_SEEK, GetLastError());
  DWORD sizeHigh = 9;
  EXPECT_EQ(0u, GetFileSize(file, &sizeHigh));
  EXPECT_EQ(0u, sizeHigh);
  EXPECT_TRUE(CloseHandle(file));
}

// A sparse file of just over 4 GiB: its size and positions need the high part, and a caller
// without one is refused rather than handed the low 32 bits of a position.
TEST_F(FilesTest, FilesBeyondFourGigabytes) {
  HANDLE file = Open("huge.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  LONG high = 1;
  ASSERT_EQ(16u, SetFilePointer(file, 16, &high, FILE_BEGIN));
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "Z", 1, &done, nullptr));
  DWORD sizeHigh = 0;
  EXPECT_EQ(17u, GetFileSize(file, &sizeHigh));
  EXPECT_EQ(1u, sizeHigh);
  EXPECT_EQ(17u, GetFileSize(file, nullptr));  // the low part alone

  high = -1;
  EXPECT_EQ(16u, SetFilePointer(file, -1, &high, FILE_CURRENT));
  char byte = 0;
  ASSERT_TRUE(ReadFile(file, &byte, 1, &done, nullptr));
  EXPECT_EQ(1u, done);
  EXPECT_EQ('Z', byte);

  const DWORD kFour = 0;  // the low part of 4 GiB
  struct Case {
    LONG distance;
    DWORD method;
    DWORD lowPart;  // of the position asked for
  } withoutHigh[] = {
      {0, FILE_CURRENT, 17}, {0, FILE_END, 17}, {-17, FILE_END, kFour}, {0x7FFFFFFF, FILE_CURRENT, 0x80000010u}};
  for (const Case& c : withoutHigh) {
    SCOPED_TRACE(c.distance);
    high = 0;
    ASSERT_EQ(17u, SetFilePointer(file, 0, &high, FILE_END));
    SetLastError(0);
    DWORD low = SetFilePointer(file, c.distance, nullptr, c.method);
    if (RunningUnderWine()) {
      // Wine moves and hands back the low part, where Windows refuses.
      EXPECT_EQ(c.lowPart, low);
      continue;
    }
    EXPECT_EQ(INVALID_SET_FILE_POINTER, low);
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    high = 0;
    EXPECT_EQ(17u, SetFilePointer(file, 0, &high, FILE_CURRENT));  // the position stayed
    EXPECT_EQ(1, high);
  }
  // A move that ends below 4 GiB needs no high part.
  EXPECT_EQ(0xFFFFFFFFu - 1, SetFilePointer(file, -19, nullptr, FILE_END));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_TRUE(DeleteFileA(At("huge.bin").c_str()));
}

TEST_F(FilesTest, HandlesOnlyDoWhatTheirAccessAllows) {
  Make("f.txt", "abc");
  char buffer[4];
  DWORD done = 99;
  HANDLE reader = Open("f.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_EQ(0u, done);
  EXPECT_FALSE(SetEndOfFile(reader));
  // Wine reports its host's refusal to cut a read-only descriptor as an invalid parameter.
  EXPECT_EQ(RunningUnderWine() ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_EQ(3u, GetFileSize(reader, nullptr));
  EXPECT_FALSE(FlushFileBuffers(reader));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());

  HANDLE writer = Open("f.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  EXPECT_FALSE(ReadFile(writer, buffer, 1, &done, nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  // Each handle has its own position.
  ASSERT_TRUE(WriteFile(writer, "XY", 2, &done, nullptr));
  ASSERT_TRUE(ReadFile(reader, buffer, 3, &done, nullptr));
  EXPECT_EQ(std::string("XYc"), std::string(buffer, done));
  EXPECT_TRUE(CloseHandle(writer));
  EXPECT_TRUE(CloseHandle(reader));

  // A closed handle is no handle.
  EXPECT_FALSE(CloseHandle(reader));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_FALSE(ReadFile(reader, buffer, 1, &done, nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST_F(FilesTest, NamesIgnoreLetterCaseAndSeparatorStyle) {
  MakeFolder("Mixed");
  Make("Mixed\\Name.TXT", "content");
  EXPECT_EQ("content", Contents("mIXED\\name.txt"));
  EXPECT_EQ("content", Contents("MIXED//NAME.txt"));
  EXPECT_EQ("content", Contents("Mixed\\.\\..\\Mixed\\\\Name.TXT"));
  // ".." is resolved on the text: the folder it leaves need not exist.
  EXPECT_EQ("content", Contents("nowhere\\..\\Mixed\\Name.TXT"));

  HANDLE file = Open("MIXED\\NAME.TXT", GENERIC_WRITE, 0, CREATE_NEW);
  EXPECT_EQ(INVALID_HANDLE_VALUE, file);
  EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  EXPECT_TRUE(DeleteFileA(At("mixed\\name.txt").c_str()));
  EXPECT_FALSE(Exists("Mixed\\Name.TXT"));
}

TEST_F(FilesTest, ANameEndingInASeparatorNamesNoFile) {
  Make("f.txt", "x");
  MakeFolder("dir");
  WIN32_FIND_DATAA entry;
  auto find = [&](const char* name) {
    HANDLE search = FindFirstFileA(At(name).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
  };
  auto open = [&](const char* name, DWORD disposition) {
    HANDLE file = Open(name, GENERIC_READ | GENERIC_WRITE, 0, disposition);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  };
  struct Case {
    const char* label;
    std::function<bool()> call;
    DWORD error;
  } cases[] = {
      {"open", [&] { return open("f.txt\\", OPEN_EXISTING); }, ERROR_INVALID_NAME},
      {"create", [&] { return open("g.txt\\", CREATE_ALWAYS); }, ERROR_INVALID_NAME},
      {"delete file", [&] { return DeleteFileA(At("f.txt\\").c_str()) != FALSE; }, ERROR_INVALID_NAME},
      {"delete folder", [&] { return DeleteFileA(At("dir\\").c_str()) != FALSE; }, ERROR_ACCESS_DENIED},
      {"remove folder", [&] { return RemoveDirectoryA(At("f.txt\\").c_str()) != FALSE; }, ERROR_INVALID_NAME},
      {"attributes", [&] { return GetFileAttributesA(At("f.txt\\").c_str()) != INVALID_FILE_ATTRIBUTES; },
       ERROR_PATH_NOT_FOUND},
      {"find file", [&] { return find("f.txt\\"); }, ERROR_FILE_NOT_FOUND},
      {"find folder", [&] { return find("dir\\"); }, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.label;
    EXPECT_EQ(c.error, GetLastError()) << c.label;
  }
  EXPECT_EQ("x", Contents("f.txt"));
  EXPECT_FALSE(Exists("g.txt"));
  EXPECT_TRUE(Exists("dir"));
}

TEST_F(FilesTest, TrailingDotsAndSpacesOfANameAreDropped) {
  Make("f.txt", "x");
  EXPECT_EQ("x", Contents("f.txt."));
  EXPECT_EQ("x", Contents("f.txt. ."));
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(At("F.TXT.").c_str(), &entry);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  EXPECT_STREQ("f.txt", entry.cFileName);
  FindClose(search);
  Make("g.", "y");
  EXPECT_EQ("y", Contents("g"));
}

TEST_F(FilesTest, DeleteFileErrors) {
  MakeFolder("dir");
  Make("f.txt", "x");
  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {
      {"missing.txt", ERROR_FILE_NOT_FOUND},
      {"missing\\f.txt", ERROR_PATH_NOT_FOUND},
      {"dir", ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(At(c.name).c_str()));
    EXPECT_EQ(c.error, GetLastError());
  }
  EXPECT_TRUE(Exists("dir"));
  EXPECT_TRUE(DeleteFileA(At("f.txt").c_str()));
  EXPECT_FALSE(Exists("f.txt"));
}

TEST_F(FilesTest, MoveFileRenamesFilesAndFoldersButReplacesNothing) {
  Make("a.txt", "A");
  Make("b.txt", "B");
  EXPECT_FALSE(MoveFileA(At("a.txt").c_str(), At("b.txt").c_str()));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_FALSE(MoveFileA(At("a.txt").c_str(), At("B.TXT").c_str()));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_EQ("A", Contents("a.txt"));
  EXPECT_EQ("B", Contents("b.txt"));

  EXPECT_FALSE(MoveFileA(At("missing.txt").c_str(), At("c.txt").c_str()));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_FALSE(MoveFileA(At("a.txt").c_str(), At("missing\\a.txt").c_str()));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());

  EXPECT_TRUE(MoveFileA(At("a.txt").c_str(), At("a.old").c_str()));
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_EQ("A", Contents("a.old"));

  // A folder moves with its contents.
  MakeFolder("d");
  Make("d\\inner.txt", "I");
  EXPECT_TRUE(MoveFileA(At("d").c_str(), At("e").c_str()));
  EXPECT_EQ("I", Contents("e\\inner.txt"));
  EXPECT_FALSE(Exists("d"));

  // A change of letter case alone renames the file.
  EXPECT_TRUE(MoveFileA(At("b.txt").c_str(), At("B.TXT").c_str()));
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(At("b.txt").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  // Wine finds the existing "b.txt" for the new name and keeps its spelling.
  EXPECT_STREQ(RunningUnderWine() ? "b.txt" : "B.TXT", found.cFileName);
  FindClose(search);
}

TEST_F(FilesTest, AttributesTellFilesFoldersAndErrors) {
  Make("f.txt", "x");
  MakeFolder("dir");
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, GetFileAttributesA(At("f.txt").c_str()));
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(At("dir").c_str()));
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(At("dir\\").c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(At("missing").c_str()));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(At("missing\\f.txt").c_str()));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

#ifndef _WIN32
// On Linux a file without its owner's write permission carries the read-only attribute, and the
// attribute refuses writers and deletes even to a root user whom the host would let in.
TEST_F(FilesTest, AFileWithoutWritePermissionIsReadOnly) {
  Make("ro.txt", "keep");
  char host[4096];
  ASSERT_TRUE(ORV2::Platform::WindowsToHostPath(At("ro.txt").c_str(), host, sizeof host));
  ASSERT_EQ(0, chmod(host, 0444));
  EXPECT_EQ(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, GetFileAttributesA(At("ro.txt").c_str()));
  HANDLE file = Open("ro.txt", GENERIC_WRITE, 0, CREATE_ALWAYS);
  EXPECT_EQ(INVALID_HANDLE_VALUE, file);
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  EXPECT_FALSE(DeleteFileA(At("ro.txt").c_str()));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_EQ("keep", Contents("ro.txt"));
  ASSERT_EQ(0, chmod(host, 0644));
}
// Two names of one host file (a hard link) are two entries: moving one onto the other is refused,
// where the host's rename would report success and change nothing.
TEST_F(FilesTest, MovingOntoAnotherNameOfTheSameFileIsRefused) {
  Make("a.txt", "A");
  char a[4096];
  char b[4096];
  ASSERT_TRUE(ORV2::Platform::WindowsToHostPath(At("a.txt").c_str(), a, sizeof a));
  ASSERT_TRUE(ORV2::Platform::WindowsToHostPath(At("b.txt").c_str(), b, sizeof b));
  ASSERT_EQ(0, link(a, b));
  SetLastError(0);
  EXPECT_FALSE(MoveFileA(At("a.txt").c_str(), At("B.TXT").c_str()));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_TRUE(Exists("a.txt"));
  EXPECT_TRUE(Exists("b.txt"));
}
#endif

}  // namespace
}  // namespace ORV2Test
