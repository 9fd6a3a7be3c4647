#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

class ElementFilter;
class Iterator;

// Called for each accepted entry with its full path and the argument given to Run; 0 goes on,
// anything else ends the listing of the folder in which it was returned.
using FileSystemCallback = int32_t (*)(const char* path, int32_t argument);

// Lists a folder, optionally descending into subfolders, filters what it finds and hands each
// accepted entry to a callback and/or collects its path relative to the start folder (type id 15).
class FileSystemIterator : public Element {
 public:
  static constexpr uint32_t TypeId = TypeFileSystemIterator;

  // All levels below the start folder.
  static constexpr int32_t AllLevels = 2147483647;
  // Folders of every level are accepted.
  static constexpr int32_t AnyFolderLevel = -1;

  virtual const char* GetFolder() = 0;
  // The start folder's text must end with a separator: entry names are appended to it directly.
  virtual Result SetFolder(const char* folder) = 0;
  virtual int32_t GetMaxDepth() = 0;
  // How many levels below the start folder are entered; 0 lists the start folder only.
  virtual Result SetMaxDepth(int32_t depth) = 0;
  virtual int32_t GetFolderLevel() = 0;
  // Accept only folders met where the remaining depth equals level (-1: every folder).
  virtual Result SetFolderLevel(int32_t level) = 0;
  virtual FileSystemCallback GetFileCallback() = 0;
  virtual Result SetFileCallback(FileSystemCallback callback) = 0;
  virtual FileSystemCallback GetFolderCallback() = 0;
  virtual Result SetFolderCallback(FileSystemCallback callback) = 0;
  // 0 when the listing ran (a missing start folder lists nothing); 1 without a folder, or when a
  // subfolder could not be listed or an accepted entry could not be reported.
  virtual Result Run(int32_t argument) = 0;
  virtual uint8_t GetHidden() = 0;
  // Entries are accepted only when their hidden attribute equals this flag.
  virtual void SetHidden(uint8_t hidden) = 0;
  virtual uint8_t GetIncludeFolders() = 0;
  virtual void SetIncludeFolders(uint8_t include) = 0;
  virtual uint8_t GetIncludeFiles() = 0;
  virtual void SetIncludeFiles(uint8_t include) = 0;
  virtual uint8_t GetCollect() = 0;
  virtual void SetCollect(uint8_t collect) = 0;
  virtual const char* GetSuffixFilter() = 0;
  // Only files whose name ends with this text (ASCII case ignored) are accepted; null accepts all.
  virtual Result SetSuffixFilter(const char* suffix) = 0;
  // An iterator over the Strings the last Run collected, in collection order; with a filter, over
  // those the filter keeps (the filter's reference is consumed). Null when nothing was collected.
  virtual Iterator* GetResults(ElementFilter* filter) = 0;
  // Hands back an iterator from GetResults; due before the next Run and before release.
  virtual void ReleaseResults(Iterator* results) = 0;
};

}  // namespace ORV2
