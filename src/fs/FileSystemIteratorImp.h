/*
 * Declares the element behind the FileSystemIterator interface. It holds a set of settings that
 * Run reads: the start folder, the suffix filter, the depth limit, the folder level, the hidden,
 * include and collect flags, and the file and folder callbacks. The private helpers split a run
 * into two parts: listing one folder, with the current depth passed by reference, and reporting
 * each entry. The Report that each entry gets back tells the listing to go on, to end the current
 * folder, or to fail.
 */
#pragma once
#include <cstdint>

#include "collections/ElementContainer.h"
#include "core/ElementBase.h"
#include "core/ElementRef.h"
#include "fs/FileSystemIterator.h"
#include "text/String.h"
#include "text/StringUtil.h"

namespace ORV2 {

class Core;
class String;

class FileSystemIteratorImp : public ElementBase<FileSystemIterator> {
 public:
  // The Core pointer is not kept; every field takes its default from its initialiser.
  explicit FileSystemIteratorImp(Core*) {}

  // Element
  Result Initialise() override;
  Result Destroy() override;
  uint32_t GetType() override { return TypeFileSystemIterator; }

  // FileSystemIterator
  const char* GetFolder() override;
  Result SetFolder(const char* folder) override;
  int32_t GetMaxDepth() override { return m_maxDepth; }
  Result SetMaxDepth(int32_t depth) override;
  int32_t GetFolderLevel() override { return m_folderLevel; }
  Result SetFolderLevel(int32_t level) override;
  FileSystemCallback GetFileCallback() override { return m_fileCallback; }
  Result SetFileCallback(FileSystemCallback callback) override;
  FileSystemCallback GetFolderCallback() override { return m_folderCallback; }
  Result SetFolderCallback(FileSystemCallback callback) override;
  Result Run(int32_t argument) override;
  uint8_t GetHidden() override { return m_hidden; }
  void SetHidden(uint8_t hidden) override { m_hidden = hidden; }
  uint8_t GetIncludeFolders() override { return m_includeFolders; }
  void SetIncludeFolders(uint8_t include) override { m_includeFolders = include; }
  uint8_t GetIncludeFiles() override { return m_includeFiles; }
  void SetIncludeFiles(uint8_t include) override { m_includeFiles = include; }
  uint8_t GetCollect() override { return m_collect; }
  void SetCollect(uint8_t collect) override { m_collect = collect; }
  const char* GetSuffixFilter() override;
  Result SetSuffixFilter(const char* suffix) override;
  Iterator* GetResults(ElementFilter* filter) override;
  void ReleaseResults(Iterator* results) override;

 private:
  // Because the destructor is private, outside code can neither delete the object directly nor
  // make one on the stack.
  ~FileSystemIteratorImp() override = default;

  // What reporting one entry asks of the listing.
  enum class Report { GoOn, EndFolder, Failed };

  // depth is shared by reference, so a nested call sees and changes the level of the listing that
  // called it.
  Result EnumerateFolder(const char* folder, int32_t& depth, int32_t argument, bool isStart);
  Report ReportEntry(bool isFolder, const char* folder, const char* name, int32_t argument);
  bool SuffixMatches(const char* name);

  ElementField<String> m_folder;
  ElementField<String> m_suffix;
  ElementField<StringUtil> m_util;
  ElementField<ElementContainer> m_results;
  FileSystemCallback m_fileCallback = nullptr;
  FileSystemCallback m_folderCallback = nullptr;
  // These two defaults stand until SetMaxDepth or SetFolderLevel change them. Those setters return
  // a Result, while the flag setters store any value unchecked.
  int32_t m_maxDepth = AllLevels;
  int32_t m_folderLevel = AnyFolderLevel;
  uint8_t m_hidden = 0;
  // Files and folders are both included by default; hidden entries and collecting start off.
  uint8_t m_includeFolders = 1;
  uint8_t m_includeFiles = 1;
  uint8_t m_collect = 0;
  // Length of the start folder's text for the run in progress: collected paths start after it.
  int32_t m_startLength = 0;
};

}  // namespace ORV2
