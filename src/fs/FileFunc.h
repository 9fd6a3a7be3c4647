#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

// Stateless file and folder operations on paths (type id 14). Every operation gives 0 for
// success (or "yes") and 1 for failure (or "no").
class FileFunc : public Element {
 public:
  static constexpr uint32_t TypeId = TypeFileFunc;

  // 0 when the folder part of path exists, or path has no folder part.
  virtual Result FolderExists(const char* path) = 0;
  // Creates every missing level of path's folder part; 0 when it exists afterwards.
  virtual Result CreateFolder(const char* path) = 0;
  virtual Result RemoveFolder(const char* path) = 0;
  // 0 when a file or folder of that name exists.
  virtual Result Exists(const char* path) = 0;
  // Replaces target with source's bytes.
  virtual Result CopyFile(const char* source, const char* target) = 0;
  virtual Result RemoveFile(const char* path) = 0;
  // Fails when newPath exists.
  virtual Result RenameFile(const char* oldPath, const char* newPath) = 0;
  // Creates or empties the file; always 0.
  virtual Result CreateEmptyFile(const char* path) = 0;
  // The file afterwards holds exactly count bytes from data.
  virtual Result SaveFile(const char* path, const void* data, int32_t count) = 0;
  // Reads the whole file into a new block of count + extra bytes that the caller frees with
  // ORV2::Free; the extra bytes are not initialised. data and count are left as they were when
  // the file cannot be read.
  virtual Result LoadFile(const char* path, uint8_t** data, uint32_t* count, int32_t extra) = 0;
};

}  // namespace ORV2
