#include "fs/FileFuncImp.h"

#include <cstddef>
#include <cstdint>

#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "fs/FilePath.h"
#include "platform/WinApi.h"
#include "stream/BinaryStream.h"
#include "stream/OpenFileStream.h"
#include "stream/Stream.h"
#include "text/StringUtil.h"

namespace ORV2 {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Copies move data through a buffer of this size.
constexpr uint32_t CopyChunk = 4096;

// Puts the drive and folder of path (ending with a separator, or "" when path has none) into
// `holder`'s text. False when the FilePath could not take the path, so that running out of
// storage is never taken for "no folder part".
bool TakeFolderPart(FilePath* holder, const char* path, char** text) {
  holder->SetText(path);
  if (holder->GetText() == nullptr) return false;
  holder->SetFileName(nullptr);
  if (holder->GetFileName() != nullptr) return false;
  *text = holder->GetText();
  return *text != nullptr;
}

}  // namespace

Result FileFuncImp::Destroy() {
  ClearServiceSlot(TypeFileFunc, this);
  return ElementBase<FileFunc>::Destroy();
}

Result FileFuncImp::FolderExists(const char* path) {
  ElementRef<FilePath> filePath = MakeElement<FilePath>();
  ElementRef<StringUtil> util = MakeElement<StringUtil>();
  char* text = nullptr;
  if (!filePath || !util || !TakeFolderPart(filePath.Get(), path, &text)) return ResultFailed;
  int32_t length = util->Length(text);
  if (length > 0 && IsSeparator(text[length - 1])) {
    text[length - 1] = '\0';
    return Exists(text);
  }
  return ResultOk;  // no folder part
}

Result FileFuncImp::CreateFolder(const char* path) {
  ElementRef<FilePath> filePath = MakeElement<FilePath>();
  ElementRef<StringUtil> util = MakeElement<StringUtil>();
  char* text = nullptr;
  if (!filePath || !util || !TakeFolderPart(filePath.Get(), path, &text)) return ResultFailed;
  int32_t length = util->Length(text);
  if (length == 0) return ResultOk;
  // Each level from the drive down; a level that cannot be made shows in the final test.
  int32_t last = -1;
  for (int32_t i = 0; i < length; ++i) {
    char separator = text[i];
    if (!IsSeparator(separator)) continue;
    text[i] = '\0';
    if (Exists(text) != ResultOk) CreateDirectoryA(text, nullptr);
    text[i] = separator;
    last = i;
  }
  if (last < 0) return ResultFailed;  // a folder part always ends with a separator
  text[last] = '\0';
  return Exists(text);
}

Result FileFuncImp::RemoveFolder(const char* path) {
  if (path == nullptr) return ResultFailed;
  return RemoveDirectoryA(path) ? ResultOk : ResultFailed;
}

Result FileFuncImp::Exists(const char* path) {
  if (path == nullptr) return ResultFailed;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return ResultFailed;
  FindClose(search);
  return ResultOk;
}

Result FileFuncImp::CopyFile(const char* source, const char* target) {
  ElementRef<BinaryStream> sourceHolder;
  Stream* in = OpenFileStream(sourceHolder, source, Stream::ModeRead);
  if (in == nullptr) return ResultFailed;
  ElementRef<BinaryStream> targetHolder;
  Stream* out = OpenFileStream(targetHolder, target, Stream::ModeWrite);
  if (out == nullptr) {
    in->Close();
    return ResultFailed;
  }

  Result result = ResultOk;
  uint32_t left = 0;
  if (in->GetSize(&left) != ResultOk) {
    result = ResultFailed;
  } else {
    uint8_t chunk[CopyChunk];
    // At least one write, even of nothing: a written stream is cut where the writing ended,
    // so an empty source empties the target too.
    do {
      uint32_t size = left < CopyChunk ? left : CopyChunk;
      // A short read (the source shrank or failed) ends the copy as a failure.
      if (in->ReadBytes(chunk, size) != size || out->WriteBytes(chunk, size) != size) {
        result = ResultFailed;
        break;
      }
      left -= size;
    } while (left > 0);
    if (out->GetStatus() != 0) result = ResultFailed;
  }
  // Closing cuts the target where the copy ended: a target that keeps an old tail is no copy.
  if (out->Close() != ResultOk) result = ResultFailed;
  in->Close();
  return result;
}

Result FileFuncImp::RemoveFile(const char* path) {
  if (path == nullptr) return ResultFailed;
  return DeleteFileA(path) ? ResultOk : ResultFailed;
}

Result FileFuncImp::RenameFile(const char* oldPath, const char* newPath) {
  if (oldPath == nullptr || newPath == nullptr) return ResultFailed;
  return MoveFileA(oldPath, newPath) ? ResultOk : ResultFailed;
}

Result FileFuncImp::CreateEmptyFile(const char* path) {
  if (path == nullptr) return ResultOk;
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return ResultOk;
}

Result FileFuncImp::SaveFile(const char* path, const void* data, int32_t count) {
  // A negative count, or bytes from nowhere, would read outside the caller's data.
  if (count < 0 || (data == nullptr && count > 0)) return ResultFailed;
  ElementRef<BinaryStream> holder;
  Stream* stream = OpenFileStream(holder, path, Stream::ModeWrite);
  if (stream == nullptr) return ResultFailed;
  uint32_t size = static_cast<uint32_t>(count);
  Result result = stream->WriteBytes(data, size) == size ? ResultOk : ResultFailed;
  // Closing cuts the file where the data ends; a file that keeps an old tail is not saved.
  if (stream->Close() != ResultOk) result = ResultFailed;
  return result;
}

Result FileFuncImp::LoadFile(const char* path, uint8_t** data, uint32_t* count, int32_t extra) {
  // A negative extra would make the block shorter than what is read into it.
  if (data == nullptr || count == nullptr || extra < 0) return ResultFailed;
  ElementRef<BinaryStream> holder;
  Stream* stream = OpenFileStream(holder, path, Stream::ModeRead);
  if (stream == nullptr) return ResultFailed;
  uint32_t size = 0;
  if (stream->GetSize(&size) != ResultOk) {
    stream->Close();
    return ResultFailed;
  }
  *count = size;
  // The size comes from the disk: with 32-bit pointers size + extra can pass SIZE_MAX.
  uint8_t* block = nullptr;
  if (size <= SIZE_MAX - static_cast<std::size_t>(extra)) {
    block = static_cast<uint8_t*>(Allocate(static_cast<std::size_t>(size) + static_cast<std::size_t>(extra)));
  }
  *data = block;
  Result result = ResultFailed;
  if (block != nullptr) {
    if (stream->ReadBytes(block, size) == size) {
      result = ResultOk;
    } else {
      Free(block);
      *data = nullptr;
    }
  }
  stream->Close();
  return result;
}

}  // namespace ORV2
