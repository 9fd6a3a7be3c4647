#pragma once
// The record of what the install wrote or made: every file it extracted (each entry under the
// drivers' folder, the control under its numbered name, each profile's plug-in files), the copy of
// the installer, and each folder it made. It is kept in the product's entry in the list of
// installed programs (HKEY_LOCAL_MACHINE, which only administrators can write), as the value
// kRecordValue: one full path a line (a folder's ending with a backslash). The uninstall follows it.
#include <cstddef>

#include "core/ElementRef.h"
#include "core/Result.h"
#include "text/String.h"

namespace ORV2 {

class Archive;

constexpr const char* kRecordValue = "InstalledFiles";

// What one install run writes, collected while it runs: the steps add to the record of the run
// that holds one (none: they add nothing), and the run saves it into the entry at its end.
class RunRecord {
 public:
  RunRecord();
  ~RunRecord();
  RunRecord(const RunRecord&) = delete;
  RunRecord& operator=(const RunRecord&) = delete;

 private:
  ElementRef<String> m_lines;  // one path a line, each ending with '\n'
};

// Adds a path (a folder ending with a backslash) to the running record, once. ResultOk also when
// no record runs; ResultOutOfMemory when storage ran out (the record would then miss a file).
Result RecordPath(const char* path);

// Notes, before the archive's entries under prefix are extracted into target, which of the files
// and the folders they need (each folder after target's first baseLength characters: the folders
// above are not the install's) are missing now; then
// Finish records the files written (all on success, else those missing before that are there
// now) and the folders made. Nothing without a running record.
class ExtractionRecord {
 public:
  Result Begin(Archive* archive, const char* target, std::size_t baseLength, const char* prefix);
  Result Finish(Result extracted);

 private:
  Archive* m_archive = nullptr;
  ElementRef<String> m_target;
  ElementRef<String> m_prefix;
  ElementRef<String> m_missing;  // lines
};

// Writes the record into the entry's key (which must exist): what this run recorded, joined with
// what the entry named before and is still on the machine. Logs the outcome.
Result SaveInstallRecord();

// The size of the files the running record names, in KiB as the list of installed programs counts it.
unsigned long RecordedKilobytes();

// Replaces the entry's record with the lines of lines whose paths are still there (or that the
// system cannot say are gone): what an uninstall had to leave, for a later one to finish. ResultOk
// also without an entry; ResultFailed (logged) when the entry cannot be written.
Result KeepRecordOfWhatIsLeft(const char* lines);

// Reads the entry's record into lines (one path a line, each ending with '\n'). ResultOk with
// *found, false when there is no entry or it holds no record (an install made before the record
// was kept); ResultFailed (logged) when the system refuses the entry or the record: that is never
// taken for none.
Result ReadInstallRecord(String* lines, bool* found);

// Adds to lines the names the installer has always used, for an install that kept no record: in
// the viewer folder (ending with a backslash) the controls, the drivers and what was moved aside of
// them, the copy of the installer, the drivers' folder and the viewer folder itself; in each of the
// current user's Firefox profiles the add-on folder with everything in it (no link or junction is
// entered or named) and the extensions folder. ResultFailed (logged) when a listing the system
// refuses or breaks off would leave names out.
Result AddUsualNames(const char* viewer, String* lines);

// Takes the line at *at out of lines (each ending with '\n') into line and moves *at past it.
// ResultOk; ResultNotFound at the end; ResultOutOfMemory when storage ran out.
Result NextLine(const char** at, String* line);

// Whether lines (each ending with '\n') hold line, ASCII letter case aside.
bool HasLine(const char* lines, const char* line);

}  // namespace ORV2
