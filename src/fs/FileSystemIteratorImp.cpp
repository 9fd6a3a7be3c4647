#include "fs/FileSystemIteratorImp.h"

#include "collections/ElementContainer.h"
#include "collections/ElementFilter.h"
#include "collections/Iterator.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "platform/WinApi.h"
#include "text/String.h"
#include "text/StringUtil.h"

namespace ORV2 {

namespace {

bool Append(String* text, const char* more) {
  return more == nullptr || more[0] == '\0' || text->AppendText(more) == ResultOk;
}

// A new String holding the concatenation of up to three texts; empty when it cannot be had.
ElementRef<String> JoinedText(const char* first, const char* second = nullptr, const char* third = nullptr) {
  ElementRef<String> text = MakeElement<String>();
  if (!text || text->SetText(first) != ResultOk || !Append(text.Get(), second) || !Append(text.Get(), third) ||
      text->GetText() == nullptr) {
    return ElementRef<String>();
  }
  return text;
}

}  // namespace

Result FileSystemIteratorImp::Initialise() {
  m_util.Set(Make<StringUtil>());
  return m_util ? ResultOk : ResultFailed;
}

Result FileSystemIteratorImp::Destroy() {
  m_folder.Clear();
  m_suffix.Clear();
  m_util.Clear();
  m_results.Clear();
  return ElementBase<FileSystemIterator>::Destroy();
}

const char* FileSystemIteratorImp::GetFolder() { return m_folder ? m_folder->GetText() : nullptr; }

Result FileSystemIteratorImp::SetFolder(const char* folder) { return SetStringField(GetCore(), m_folder, folder); }

Result FileSystemIteratorImp::SetMaxDepth(int32_t depth) {
  m_maxDepth = depth;
  return ResultOk;
}

Result FileSystemIteratorImp::SetFolderLevel(int32_t level) {
  m_folderLevel = level;
  return ResultOk;
}

Result FileSystemIteratorImp::SetFileCallback(FileSystemCallback callback) {
  m_fileCallback = callback;
  return ResultOk;
}

Result FileSystemIteratorImp::SetFolderCallback(FileSystemCallback callback) {
  m_folderCallback = callback;
  return ResultOk;
}

const char* FileSystemIteratorImp::GetSuffixFilter() { return m_suffix ? m_suffix->GetText() : nullptr; }

Result FileSystemIteratorImp::SetSuffixFilter(const char* suffix) {
  return SetStringField(GetCore(), m_suffix, suffix);
}

Result FileSystemIteratorImp::Run(int32_t argument) {
  // Results are never carried over from an earlier run.
  m_results.Clear();
  if (m_collect) {
    // Without a container the run goes on without collecting; GetResults then says so with null.
    m_results.Set(Make<ElementContainer>());
  }
  if (!m_folder || m_folder->GetText() == nullptr) return ResultFailed;
  // A copy, so that a callback that changes the folder does not pull the text from under the run.
  ElementRef<String> start = JoinedText(m_folder->GetText());
  if (!start) return ResultFailed;
  m_startLength = start->GetLength();
  int32_t depth = m_maxDepth;
  return EnumerateFolder(start->GetText(), depth, argument, true);
}

Result FileSystemIteratorImp::EnumerateFolder(const char* folder, int32_t& depth, int32_t argument, bool isStart) {
  ElementRef<String> pattern = JoinedText(folder, "*.*");
  if (!pattern) return ResultFailed;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern->GetText(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // A missing start folder simply has no entries. A subfolder was there a moment ago: if it
    // cannot be listed now, the run would silently miss whatever it holds.
    return isStart ? ResultOk : ResultFailed;
  }

  Result result = ResultOk;
  bool enterSubfolders = true;
  do {
    const char* name = found.cFileName;
    if (m_util->Equal(name, ".") == 0 || m_util->Equal(name, "..") == 0) continue;
    bool hidden = (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    if (hidden != (m_hidden != 0)) continue;  // a skipped folder is not entered either

    Report report = Report::GoOn;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (depth > 0 && enterSubfolders) {
        ElementRef<String> subfolder = JoinedText(folder, name, "\\");
        if (!subfolder) {
          result = ResultFailed;
          enterSubfolders = false;
        } else {
          --depth;
          Result listed = EnumerateFolder(subfolder->GetText(), depth, argument, false);
          ++depth;
          if (listed != ResultOk) {
            result = ResultFailed;
            break;
          }
        }
      }
      // A folder is reported after its contents.
      if (m_folderLevel == AnyFolderLevel || m_folderLevel == depth) {
        report = ReportEntry(true, folder, name, argument);
      }
    } else {
      report = ReportEntry(false, folder, name, argument);
    }
    if (report == Report::Failed) {
      result = ResultFailed;
      break;
    }
    if (report == Report::EndFolder) break;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return result;
}

bool FileSystemIteratorImp::SuffixMatches(const char* name) {
  const char* suffix = m_suffix->GetText();
  int32_t suffixLength = m_util->Length(suffix);
  int32_t nameLength = m_util->Length(name);
  if (suffixLength <= 0 || suffixLength > nameLength) return false;
  for (int32_t i = 1; i <= suffixLength; ++i) {
    if (m_util->ToLower(suffix[suffixLength - i]) != m_util->ToLower(name[nameLength - i])) return false;
  }
  return true;
}

FileSystemIteratorImp::Report FileSystemIteratorImp::ReportEntry(bool isFolder, const char* folder,
                                                                 const char* name, int32_t argument) {
  if (isFolder) {
    if (!m_includeFolders) return Report::GoOn;
  } else {
    if (!m_includeFiles) return Report::GoOn;
    if (m_suffix && !SuffixMatches(name)) return Report::GoOn;
  }

  // An accepted entry that cannot be reported whole fails the run: a listing that silently
  // leaves entries out would be taken for complete.
  ElementRef<String> fullPath = JoinedText(folder, name, isFolder ? "\\" : nullptr);
  if (!fullPath) return Report::Failed;
  const char* full = fullPath->GetText();

  if (m_collect && m_results) {
    const char* relative = fullPath->GetLength() > m_startLength ? full + m_startLength : full;
    ElementRef<String> collected = JoinedText(relative);
    Iterator* list = m_results->GetIterator(ElementContainer::EditList, nullptr);
    bool appended = false;
    if (collected && list != nullptr) {
      // The list's reference; ours goes at the end of this scope.
      collected->AddRef();
      appended = list->Append(ElementEntry(collected.Get())) == ResultOk;
    }
    if (list != nullptr) m_results->ReleaseIterator(&list);
    if (!appended) return Report::Failed;
  }

  FileSystemCallback callback = isFolder ? m_folderCallback : m_fileCallback;
  if (callback != nullptr && callback(full, argument) != 0) return Report::EndFolder;
  return Report::GoOn;
}

Iterator* FileSystemIteratorImp::GetResults(ElementFilter* filter) {
  if (!m_results) {
    // The filter is the container's to consume; with no container it must not be left behind.
    ReleaseField(filter);
    return nullptr;
  }
  if (filter == nullptr) return m_results->GetIterator(ElementContainer::EditList, nullptr);
  return m_results->GetIterator(ElementContainer::ReadArray, filter);
}

void FileSystemIteratorImp::ReleaseResults(Iterator* results) {
  if (!m_results || results == nullptr) return;
  m_results->ReleaseIterator(&results);
}

}  // namespace ORV2
