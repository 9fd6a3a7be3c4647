/*
 * Implementation of the stateless file operations, with type id 14. Destroy clears the core's
 * service slot for that type before the base teardown.
 */
#pragma once
#include <cstdint>

#include "core/ElementBase.h"
#include "fs/FileFunc.h"

namespace ORV2 {

class Core;

class FileFuncImp : public ElementBase<FileFunc> {
 public:
  // The core pointer is ignored, so the element holds no state.
  explicit FileFuncImp(Core*) {}

  // Element
  Result Destroy() override;
  uint32_t GetType() override { return TypeFileFunc; }

  // FileFunc
  Result FolderExists(const char* path) override;
  Result CreateFolder(const char* path) override;
  Result RemoveFolder(const char* path) override;
  Result Exists(const char* path) override;
  Result CopyFile(const char* source, const char* target) override;
  Result RemoveFile(const char* path) override;
  Result RenameFile(const char* oldPath, const char* newPath) override;
  Result CreateEmptyFile(const char* path) override;
  Result SaveFile(const char* path, const void* data, int32_t count) override;
  Result LoadFile(const char* path, uint8_t** data, uint32_t* count, int32_t extra) override;

 private:
  // Private, so outside code cannot delete an instance directly.
  ~FileFuncImp() override = default;
};

}  // namespace ORV2
