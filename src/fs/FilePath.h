#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

// One file-system path, kept both whole and split into drive, folder, file name, and the file
// name's name and extension (type id 13). Purely textual: nothing is looked up on disk and no
// separator is ever added or removed. Getters give the element's own writable buffers, or null
// for an absent part; they stay valid until the next change. Setters and appenders return 0, or
// 2 when the storage for the new text cannot be had, leaving the path exactly as it was.
class FilePath : public Element {
 public:
  static constexpr uint32_t TypeId = TypeFilePath;

  virtual char* GetText() = 0;
  virtual Result SetText(const char* text) = 0;
  virtual Result AppendText(const char* text) = 0;
  virtual char* GetDrive() = 0;
  virtual Result SetDrive(const char* text) = 0;
  virtual Result AppendDrive(const char* text) = 0;
  virtual char* GetFolder() = 0;
  virtual Result SetFolder(const char* text) = 0;
  virtual Result AppendFolder(const char* text) = 0;
  virtual char* GetFileName() = 0;
  virtual Result SetFileName(const char* text) = 0;
  virtual Result AppendFileName(const char* text) = 0;
  virtual char* GetName() = 0;
  virtual Result SetName(const char* text) = 0;
  virtual Result AppendName(const char* text) = 0;
  virtual char* GetExtension() = 0;
  virtual Result SetExtension(const char* text) = 0;
  virtual Result AppendExtension(const char* text) = 0;
};

}  // namespace ORV2
