#pragma once
#include <cstddef>
#include <cstdint>

#include "core/ElementBase.h"
#include "fs/FilePath.h"
#include "text/String.h"

namespace ORV2 {

class Core;

class FilePathImp : public ElementBase<FilePath> {
 public:
  explicit FilePathImp(Core*) {}

  // The five parts, in the order their fields are kept.
  enum Part { Drive, Folder, FileName, Name, Extension, PartCount };

  // Element
  Result Destroy() override;
  uint32_t GetType() override { return TypeFilePath; }

  // FilePath
  char* GetText() override { return m_text; }
  Result SetText(const char* text) override;
  Result AppendText(const char* text) override;
  char* GetDrive() override { return PartText(Drive); }
  Result SetDrive(const char* text) override { return SetPart(Drive, text); }
  Result AppendDrive(const char* text) override { return AppendPart(Drive, text); }
  char* GetFolder() override { return PartText(Folder); }
  Result SetFolder(const char* text) override { return SetPart(Folder, text); }
  Result AppendFolder(const char* text) override { return AppendPart(Folder, text); }
  char* GetFileName() override { return PartText(FileName); }
  Result SetFileName(const char* text) override { return SetPart(FileName, text); }
  Result AppendFileName(const char* text) override { return AppendPart(FileName, text); }
  char* GetName() override { return PartText(Name); }
  Result SetName(const char* text) override { return SetPart(Name, text); }
  Result AppendName(const char* text) override { return AppendPart(Name, text); }
  char* GetExtension() override { return PartText(Extension); }
  Result SetExtension(const char* text) override { return SetPart(Extension, text); }
  Result AppendExtension(const char* text) override { return AppendPart(Extension, text); }

 private:
  ~FilePathImp() override = default;

  char* PartText(Part part) const;
  Result SetPart(Part part, const char* text);
  Result AppendPart(Part part, const char* text);
  // Parses a new whole text and, when every part could be made, makes it the path's text
  // (taking the block); otherwise frees it and leaves the path as it was (2). Null (the block
  // could not be had) is the same failure.
  Result AdoptText(char* text);

  char* m_text = nullptr;
  String* m_parts[PartCount] = {};
};

}  // namespace ORV2
