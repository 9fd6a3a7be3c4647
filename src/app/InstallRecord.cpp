// The record of what the install wrote or made, and its place in the product's entry. An install
// over an earlier one keeps what the earlier record names and is still on the machine, so the
// record names everything of the product there, whichever payload brought it.
#include "app/InstallRecord.h"

#include <cstring>

#include "app/Modes.h"
#include "app/Product.h"
#include "app/SetupSupport.h"
#include "archive/Archive.h"
#include "archive/EntryLookup.h"
#include "archive/ArchiveEntry.h"
#include "archive/EntryPath.h"
#include "collections/Iterator.h"
#include "core/MemoryBlock.h"
#include "platform/WinApi.h"
#include "text/StringUtil.h"

namespace ORV2 {

namespace {

ElementRef<String>* g_lines = nullptr;
// Whether the product had an entry when the run began (an earlier install's).
bool g_entryBefore = false;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool Present(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool IsAbsent(unsigned long error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Whether something may be at path: there, or the system cannot say. A record keeps naming what
// it cannot tell is gone.
bool MayBePresent(const char* path) { return Present(path) || !IsAbsent(GetLastError()); }

// Opens a search of pattern: ResultOk with *search, ResultNotFound when nothing matches, ResultFailed
// (logged) when the system refuses the listing.
Result BeginListing(const char* pattern, WIN32_FIND_DATAA* entry, HANDLE* search) {
  *search = FindFirstFileA(pattern, entry);
  if (*search != INVALID_HANDLE_VALUE) return ResultOk;
  DWORD error = GetLastError();
  if (IsAbsent(error) || error == ERROR_NO_MORE_FILES) return ResultNotFound;
  LogLine("%s cannot be listed (%s)", pattern, WindowsErrorText(error).text);
  return ResultFailed;
}

// The next entry of a search: ResultOk, ResultNotFound at its end, ResultFailed (logged) when the
// listing broke off.
Result ListNext(const char* pattern, HANDLE search, WIN32_FIND_DATAA* entry) {
  if (FindNextFileA(search, entry)) return ResultOk;
  DWORD error = GetLastError();
  if (error == ERROR_NO_MORE_FILES) return ResultNotFound;
  LogLine("the listing of %s broke off (%s)", pattern, WindowsErrorText(error).text);
  return ResultFailed;
}

int CountLines(const char* lines) {
  int count = 0;
  for (const char* at = lines; *at != '\0'; ++at) count += *at == '\n' ? 1 : 0;
  return count;
}

// Adds line to lines unless it is there. ResultOutOfMemory when storage ran out.
Result AddLine(String* lines, const char* line) {
  if (line == nullptr || line[0] == '\0' || HasLine(lines->GetText(), line)) return ResultOk;
  int32_t before = lines->GetLength();
  if (lines->AppendText(line) != ResultOk || lines->AppendText("\n") != ResultOk) {
    lines->Truncate(before);
    return ResultOutOfMemory;
  }
  return ResultOk;
}

// Adds the line a + b + c.
Result AddJoined(String* lines, const char* a, const char* b = "", const char* c = "") {
  int32_t before = lines->GetLength();
  if (lines->AppendText(a) != ResultOk || lines->AppendText(b) != ResultOk || lines->AppendText(c) != ResultOk ||
      lines->AppendText("\n") != ResultOk) {
    lines->Truncate(before);
    return ResultOutOfMemory;
  }
  return ResultOk;
}

// Calls visit(line) for each line of lines, the line cut out in scratch.
template <class Visit>
Result EachLine(const char* lines, String* scratch, Visit visit) {
  const char* at = lines;
  for (;;) {
    Result next = NextLine(&at, scratch);
    if (next == ResultNotFound) return ResultOk;
    if (next != ResultOk) return next;
    Result visited = visit(scratch->GetText());
    if (visited != ResultOk) return visited;
  }
}

// Calls visit(relative) for each entry of the archive that an extraction under prefix writes.
template <class Visit>
Result EachEntryUnder(Archive* archive, const char* prefix, Visit visit) {
  ElementRef<StringUtil> util = MakeElement<StringUtil>();
  if (!util) return ResultOutOfMemory;
  Iterator* walk = archive->GetEntryIterator(Archive::IteratorReadArray);
  if (walk == nullptr) return ResultOutOfMemory;
  Result result = ResultOk;
  for (walk->First(); !walk->IsAtEnd() && result == ResultOk; walk->Next()) {
    ArchiveEntry* entry = EntryAt(walk);
    const char* relative = entry != nullptr ? entry->GetName() : nullptr;
    // The extraction refuses a name that leads outside its folder; it is nothing to record.
    if (relative == nullptr || util->SkipPrefix(&relative, prefix) != 0 || !IsSafeEntryPath(relative)) continue;
    result = visit(relative);
  }
  archive->ReleaseEntryIterator(&walk);
  return result;
}

// Reads the entry's value kRecordValue into lines; *found false when there is none.
Result ReadRecordValue(HKEY key, String* lines, bool* found) {
  *found = false;
  if (lines->SetText("") != ResultOk) return ResultOutOfMemory;
  DWORD type = 0;
  DWORD size = 0;
  LONG asked = RegQueryValueExA(key, kRecordValue, nullptr, &type, nullptr, &size);
  if (asked != ERROR_SUCCESS && !IsAbsent(static_cast<unsigned long>(asked))) {
    LogLine("the record of what was installed cannot be read (%s)",
            WindowsErrorText(static_cast<unsigned long>(asked)).text);
    return ResultFailed;
  }
  if (asked != ERROR_SUCCESS || type != REG_MULTI_SZ) return ResultOk;
  MemoryBlock block(static_cast<uint64_t>(size) + 2);
  if (!block) return ResultOutOfMemory;
  char* text = reinterpret_cast<char*>(block.Get());
  DWORD read = size;
  LONG got = RegQueryValueExA(key, kRecordValue, nullptr, &type, block.Get(), &read);
  if (got != ERROR_SUCCESS || read > size) {
    LogLine("the record of what was installed cannot be read (%s)",
            WindowsErrorText(got != ERROR_SUCCESS ? static_cast<unsigned long>(got) : ERROR_MORE_DATA).text);
    return ResultFailed;
  }
  text[read] = '\0';
  text[read + 1] = '\0';
  *found = true;
  // One text after another, each ending with a zero, and an empty one at the end.
  for (const char* at = text; *at != '\0'; at += std::strlen(at) + 1) {
    if (AddLine(lines, at) != ResultOk) return ResultOutOfMemory;
  }
  return ResultOk;
}

Result WriteRecordValue(HKEY key, String* lines) {
  uint64_t size = static_cast<uint64_t>(lines->GetLength()) + 2;
  MemoryBlock block(size);
  if (!block) return ResultOutOfMemory;
  char* text = reinterpret_cast<char*>(block.Get());
  std::memcpy(text, lines->GetText(), static_cast<std::size_t>(lines->GetLength()) + 1);
  for (char* at = text; *at != '\0'; ++at) {
    if (*at == '\n') *at = '\0';
  }
  text[size - 1] = '\0';
  // An empty record is one empty text.
  DWORD bytes = lines->GetLength() == 0 ? 2 : static_cast<DWORD>(size - 1);
  LONG written = RegSetValueExA(key, kRecordValue, 0, REG_MULTI_SZ, block.Get(), bytes);
  if (written != ERROR_SUCCESS) {
    LogLine("the record of what was installed could not be written (%s)",
            WindowsErrorText(static_cast<unsigned long>(written)).text);
    return ResultFailed;
  }
  return ResultOk;
}

// Adds every file and folder below folder (ending with a backslash) to lines, the folders after
// what they hold. A link or junction inside is not entered, nor named.
Result AddTree(const char* folder, String* lines) {
  ElementRef<String> pattern = MakeElement<String>();
  ElementRef<String> path = MakeElement<String>();
  if (!pattern || !path || pattern->SetText(folder) != ResultOk || pattern->AppendText("*") != ResultOk) {
    return ResultOutOfMemory;
  }
  WIN32_FIND_DATAA entry;
  HANDLE search = INVALID_HANDLE_VALUE;
  Result result = BeginListing(pattern->GetText(), &entry, &search);
  if (result != ResultOk) return result == ResultNotFound ? ResultOk : result;
  while (result == ResultOk) {
    bool dots = std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0;
    bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (dots) {
    } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      LogLine("%s%s is a link or junction: left in place", folder, entry.cFileName);
    } else if (path->SetText(folder) != ResultOk || path->AppendText(entry.cFileName) != ResultOk ||
               (isFolder && path->AppendText("\\") != ResultOk)) {
      result = ResultOutOfMemory;
    } else {
      if (isFolder) result = AddTree(path->GetText(), lines);
      if (result == ResultOk) result = AddJoined(lines, path->GetText());
    }
    if (result == ResultOk) result = ListNext(pattern->GetText(), search, &entry);
  }
  FindClose(search);
  return result == ResultNotFound ? ResultOk : result;
}

// The usual names of the user's profiles: the add-on folder of each, everything in it, and the
// extensions folder that holds it.
Result AddUsualProfileNames(String* lines) {
  char appDataText[MAX_PATH + 1] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appDataText)) ||
      appDataText[0] == '\0') {
    return ResultOk;
  }
  ElementRef<String> appData = MakeElement<String>();
  ElementRef<String> profilesPath = MakeElement<String>();
  if (!appData || !profilesPath || appData->SetText(appDataText) != ResultOk ||
      (appDataText[std::strlen(appDataText) - 1] != '\\' && appData->AppendText("\\") != ResultOk) ||
      profilesPath->SetText(appData->GetText()) != ResultOk || profilesPath->AppendText(kProfilesFolder) != ResultOk) {
    return ResultOutOfMemory;
  }
  const char* profiles = profilesPath->GetText();
  if (!NoLinkOnTheWay(appData->GetText(), profiles)) return ResultOk;
  ElementRef<String> pattern = MakeElement<String>();
  ElementRef<String> addOn = MakeElement<String>();
  if (!pattern || !addOn || pattern->SetText(profiles) != ResultOk || pattern->AppendText("*") != ResultOk) {
    return ResultOutOfMemory;
  }
  // What one entry of the profiles folder adds.
  auto addProfile = [&](const WIN32_FIND_DATAA& entry) -> Result {
    // The folders the install step took for profiles: visible ones, directly inside.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (entry.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0) {
      return ResultOk;
    }
    if (addOn->SetText(profiles) != ResultOk || addOn->AppendText(entry.cFileName) != ResultOk ||
        addOn->AppendText("\\") != ResultOk || addOn->AppendText(kExtensionsFolder) != ResultOk ||
        addOn->AppendText(kAddOnFolder) != ResultOk) {
      return ResultOutOfMemory;
    }
    if (!Present(addOn->GetText())) return ResultOk;
    if (!NoLinkOnTheWay(appData->GetText(), addOn->GetText())) {
      LogLine("profile %s skipped: a link lies on the way to its plug-in", entry.cFileName);
      return ResultOk;
    }
    Result added = AddTree(addOn->GetText(), lines);
    if (added == ResultOk) added = AddJoined(lines, addOn->GetText());
    // The install made it when it was missing; Firefox makes it again when it needs it.
    addOn->Truncate(addOn->GetLength() - static_cast<int32_t>(std::strlen(kAddOnFolder)));
    if (added == ResultOk) added = AddJoined(lines, addOn->GetText());
    return added;
  };
  WIN32_FIND_DATAA entry;
  HANDLE search = INVALID_HANDLE_VALUE;
  Result result = BeginListing(pattern->GetText(), &entry, &search);
  if (result != ResultOk) return result == ResultNotFound ? ResultOk : result;
  while (result == ResultOk) {
    result = addProfile(entry);
    if (result == ResultOk) result = ListNext(pattern->GetText(), search, &entry);
  }
  FindClose(search);
  return result == ResultNotFound ? ResultOk : result;
}

}  // namespace

Result NextLine(const char** at, String* line) {
  if (*at == nullptr || **at == '\0') return ResultNotFound;
  const char* end = std::strchr(*at, '\n');
  if (end == nullptr) end = *at + std::strlen(*at);
  if (line->SetText(*at) != ResultOk) return ResultOutOfMemory;
  line->Truncate(static_cast<int32_t>(end - *at));
  *at = *end == '\n' ? end + 1 : end;
  return ResultOk;
}

bool HasLine(const char* lines, const char* line) {
  if (lines == nullptr || line == nullptr) return false;
  std::size_t length = std::strlen(line);
  for (const char* at = lines; *at != '\0';) {
    std::size_t i = 0;
    while (i < length && at[i] != '\0' && at[i] != '\n' && Upper(at[i]) == Upper(line[i])) ++i;
    if (i == length && (at[i] == '\n' || at[i] == '\0')) return true;
    const char* end = std::strchr(at, '\n');
    if (end == nullptr) break;
    at = end + 1;
  }
  return false;
}

RunRecord::RunRecord() : m_lines(MakeElement<String>()) {
  g_lines = &m_lines;
  HKEY key = nullptr;
  g_entryBefore = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (g_entryBefore) RegCloseKey(key);
}

RunRecord::~RunRecord() { g_lines = nullptr; }

Result RecordPath(const char* path) {
  if (g_lines == nullptr) return ResultOk;
  if (!*g_lines) return ResultOutOfMemory;
  return AddLine(g_lines->Get(), path);
}

Result ExtractionRecord::Begin(Archive* archive, const char* target, std::size_t baseLength, const char* prefix) {
  if (g_lines == nullptr) return ResultOk;
  m_archive = nullptr;
  m_target = MakeElement<String>();
  m_prefix = MakeElement<String>();
  m_missing = MakeElement<String>();
  ElementRef<String> path = MakeElement<String>();
  if (!m_target || !m_prefix || !m_missing || !path || m_target->SetText(target) != ResultOk ||
      m_prefix->SetText(prefix) != ResultOk) {
    return ResultOutOfMemory;
  }
  std::size_t from = baseLength;
  if (std::strlen(target) < from) return ResultFailed;
  String* missing = m_missing.Get();
  Result noted = EachEntryUnder(archive, prefix, [&](const char* relative) -> Result {
    if (path->SetText(target) != ResultOk || path->AppendText(relative) != ResultOk) return ResultOutOfMemory;
    char* text = path->GetText();
    // Each folder on the way below base, then the file.
    for (std::size_t i = from; text[i] != '\0'; ++i) {
      if (text[i] != '\\') continue;
      char next = text[i + 1];
      text[i + 1] = '\0';
      Result noted = Present(text) ? ResultOk : AddLine(missing, text);
      text[i + 1] = next;
      if (noted != ResultOk) return noted;
    }
    return Present(text) ? ResultOk : AddLine(missing, text);
  });
  // Finish records only after a whole note.
  if (noted == ResultOk) m_archive = archive;
  return noted;
}

Result ExtractionRecord::Finish(Result extracted) {
  if (g_lines == nullptr || m_archive == nullptr) return ResultOk;
  ElementRef<String> path = MakeElement<String>();
  if (!path) return ResultOutOfMemory;
  // What was missing and is there now was written or made by the extraction.
  Result recorded = EachLine(m_missing->GetText(), path.Get(), [](const char* line) {
    return Present(line) ? RecordPath(line) : ResultOk;
  });
  if (recorded != ResultOk || extracted != ResultOk) return recorded;
  // On success every file is the payload's, those it replaced too.
  const char* target = m_target->GetText();
  return EachEntryUnder(m_archive, m_prefix->GetText(), [&](const char* relative) -> Result {
    if (path->SetText(target) != ResultOk || path->AppendText(relative) != ResultOk) return ResultOutOfMemory;
    return RecordPath(path->GetText());
  });
}

Result SaveInstallRecord() {
  if (g_lines == nullptr) return ResultOk;
  if (!*g_lines) return ResultOutOfMemory;
  HKEY key = nullptr;
  LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_WRITE, &key);
  if (opened != ERROR_SUCCESS) {
    // No entry: nothing was entered in the list of installed programs, and no uninstall runs.
    if (g_lines->Get()->GetLength() > 0) LogLine("no entry in the list of installed programs: no record kept");
    return ResultOk;
  }
  struct CloseKey {
    HKEY key;
    ~CloseKey() { RegCloseKey(key); }
  } closeKey{key};
  ElementRef<String> earlier = MakeElement<String>();
  ElementRef<String> line = MakeElement<String>();
  if (!earlier || !line) return ResultOutOfMemory;
  bool found = false;
  Result read = ReadRecordValue(key, earlier.Get(), &found);
  if (read != ResultOk) return read;
  // What an earlier install left that is still there stays the product's.
  String* lines = g_lines->Get();
  Result joined = EachLine(earlier->GetText(), line.Get(), [&](const char* path) {
    return MayBePresent(path) ? AddLine(lines, path) : ResultOk;
  });
  if (joined != ResultOk) return joined;
  // An entry without a record is an install made before records were kept: what it has always
  // installed under its usual names, and is there, is the product's too.
  const char* viewer = GetInstallFolder();
  if (!found && g_entryBefore && viewer != nullptr) {
    if (earlier->SetText("") != ResultOk) return ResultOutOfMemory;
    Result named = AddUsualNames(viewer, earlier.Get());
    if (named != ResultOk) return named;
    joined = EachLine(earlier->GetText(), line.Get(), [&](const char* path) {
      return Present(path) ? AddLine(lines, path) : ResultOk;
    });
    if (joined != ResultOk) return joined;
  }
  Result written = WriteRecordValue(key, lines);
  if (written == ResultOk) LogLine("the record of what was installed names %d path(s)", CountLines(lines->GetText()));
  return written;
}

unsigned long RecordedKilobytes() {
  if (g_lines == nullptr || !*g_lines) return 0;
  unsigned long long bytes = 0;
  ElementRef<String> path = MakeElement<String>();
  if (!path) return 0;
  EachLine(g_lines->Get()->GetText(), path.Get(), [&](const char* line) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(line, &entry);
    if (search == INVALID_HANDLE_VALUE) return ResultOk;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      bytes += (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    }
    FindClose(search);
    return ResultOk;
  });
  return static_cast<unsigned long>((bytes + 1023) / 1024);
}

Result AddUsualNames(const char* viewer, String* lines) {
  for (int n = 1; n <= kControlNames; ++n) {
    char control[kControlNameSize];
    ControlFileName(n, control);
    if (AddJoined(lines, viewer, control) != ResultOk) return ResultOutOfMemory;
  }
  for (const DriverFile& driver : kDriverFiles) {
    if (AddJoined(lines, viewer, kDriverFolder, driver.installed) != ResultOk ||
        AddJoined(lines, viewer, kDriverFolder, driver.movedAside) != ResultOk) {
      return ResultOutOfMemory;
    }
  }
  if (AddJoined(lines, viewer, kProgramCopyName) != ResultOk || AddJoined(lines, viewer, kDriverFolder) != ResultOk ||
      AddJoined(lines, viewer) != ResultOk) {
    return ResultOutOfMemory;
  }
  return AddUsualProfileNames(lines);
}

Result KeepRecordOfWhatIsLeft(const char* lines) {
  ElementRef<String> left = MakeElement<String>();
  ElementRef<String> line = MakeElement<String>();
  if (!left || !line) return ResultOutOfMemory;
  Result kept = EachLine(lines, line.Get(), [&](const char* path) {
    return MayBePresent(path) ? AddLine(left.Get(), path) : ResultOk;
  });
  if (kept != ResultOk) return kept;
  HKEY key = nullptr;
  LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_WRITE, &key);
  // No entry (an install that had none): nothing to keep the record in.
  if (IsAbsent(static_cast<unsigned long>(opened))) return ResultOk;
  if (opened != ERROR_SUCCESS) {
    LogLine("the entry HKLM\\%s cannot be written (%s)", kUninstallKey,
            WindowsErrorText(static_cast<unsigned long>(opened)).text);
    return ResultFailed;
  }
  Result written = WriteRecordValue(key, left.Get());
  RegCloseKey(key);
  return written;
}

Result ReadInstallRecord(String* lines, bool* found) {
  *found = false;
  if (lines->SetText("") != ResultOk) return ResultOutOfMemory;
  HKEY key = nullptr;
  LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key);
  if (IsAbsent(static_cast<unsigned long>(opened))) return ResultOk;
  if (opened != ERROR_SUCCESS) {
    LogLine("the entry HKLM\\%s cannot be read (%s)", kUninstallKey,
            WindowsErrorText(static_cast<unsigned long>(opened)).text);
    return ResultFailed;
  }
  Result read = ReadRecordValue(key, lines, found);
  RegCloseKey(key);
  return read;
}

}  // namespace ORV2
