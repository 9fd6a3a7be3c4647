#include "fs/FilePathImp.h"

#include <cstring>
#include <utility>

#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"

namespace ORV2 {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Part texts are Strings, whose lengths are signed 32-bit.
constexpr std::size_t MaxPartLength = 0x7FFFFFFE;

const char* TextOf(String* part) { return part == nullptr ? nullptr : part->GetText(); }

// A block holding `length` bytes of `head` followed by `tail` (if any) and a NUL, or null when
// the size does not fit or storage runs out.
char* JoinText(const char* head, std::size_t length, const char* tail) {
  std::size_t tailLength = tail == nullptr ? 0 : std::strlen(tail);
  if (length > MaxPartLength || tailLength > MaxPartLength - length) return nullptr;
  char* block = static_cast<char*>(Allocate(length + tailLength + 1));
  if (block == nullptr) return nullptr;
  if (length != 0) std::memcpy(block, head, length);
  if (tailLength != 0) std::memcpy(block + length, tail, tailLength);
  block[length + tailLength] = '\0';
  return block;
}

// A candidate set of parts, built beside the path's own and swapped in only once complete: a
// failed allocation anywhere then leaves the path exactly as it was. Unchanged parts are shared
// with the path (one more reference each); a changed part is always a fresh String, never an
// edited shared one.
class PartSet {
 public:
  PartSet() = default;
  explicit PartSet(String* const* parts) {
    for (int i = 0; i < FilePathImp::PartCount; ++i) {
      m_parts[i] = parts[i];
      if (m_parts[i] != nullptr) m_parts[i]->AddRef();
    }
  }
  ~PartSet() {
    for (String*& part : m_parts) ReleaseField(part);
  }
  PartSet(const PartSet&) = delete;
  PartSet& operator=(const PartSet&) = delete;

  bool Failed() const { return m_failed; }
  const char* Text(int part) const { return TextOf(m_parts[part]); }

  void Remove(int part) { ReleaseField(m_parts[part]); }

  // part := `length` bytes of head followed by tail. Remembers a failure to make it.
  void Make(int part, const char* head, std::size_t length, const char* tail = nullptr) {
    Remove(part);
    if (m_failed) return;
    String* made = CreateElement<String>(GetCore());
    if (made == nullptr) {
      m_failed = true;
      return;
    }
    made->AddRef();
    if (tail == nullptr && length <= MaxPartLength && head[length] == '\0') {
      made->SetText(head);
    } else if (char* joined = JoinText(head, length, tail)) {
      made->SetText(joined);
      Free(joined);
    }
    // A fresh String that could not take its text has none.
    if (made->GetText() == nullptr) {
      ReleaseField(made);
      m_failed = true;
      return;
    }
    m_parts[part] = made;
  }

  // Name and extension from the file name: split at its last '.', the dot going with the
  // extension.
  void SplitFileName() {
    Remove(FilePathImp::Name);
    Remove(FilePathImp::Extension);
    const char* fileName = Text(FilePathImp::FileName);
    if (fileName == nullptr || fileName[0] == '\0') return;
    std::size_t length = std::strlen(fileName);
    std::size_t dot = length;
    while (dot > 0 && fileName[dot - 1] != '.') --dot;
    if (dot == 0) {
      Make(FilePathImp::Name, fileName, length);
      return;
    }
    Make(FilePathImp::Extension, fileName + dot - 1, length - dot + 1);
    Make(FilePathImp::Name, fileName, dot - 1);
  }

  // File name := name + extension. With neither, the file name has no text, which reads the
  // same as an absent one.
  void ComposeFileName() {
    const char* name = Text(FilePathImp::Name);
    const char* extension = Text(FilePathImp::Extension);
    if (name == nullptr && extension == nullptr) {
      Remove(FilePathImp::FileName);
      return;
    }
    if (name == nullptr) name = "";
    Make(FilePathImp::FileName, name, std::strlen(name), extension);
  }

  // Drive + folder + file name as one new block, or null.
  char* ComposeText() const {
    const char* texts[3] = {Text(FilePathImp::Drive), Text(FilePathImp::Folder), Text(FilePathImp::FileName)};
    std::size_t lengths[3] = {};
    std::size_t total = 0;
    for (int i = 0; i < 3; ++i) {
      lengths[i] = texts[i] == nullptr ? 0 : std::strlen(texts[i]);
      if (lengths[i] > SIZE_MAX - 1 - total) return nullptr;
      total += lengths[i];
    }
    char* block = static_cast<char*>(Allocate(total + 1));
    if (block == nullptr) return nullptr;
    char* end = block;
    for (int i = 0; i < 3; ++i) {
      if (lengths[i] != 0) std::memcpy(end, texts[i], lengths[i]);
      end += lengths[i];
    }
    *end = '\0';
    return block;
  }

  // Splits a whole text into its parts.
  void Parse(const char* text) {
    std::size_t length = std::strlen(text);
    if (length == 0) return;
    std::size_t separator = length;
    while (separator > 0 && !IsSeparator(text[separator - 1])) --separator;
    if (separator == 0) {
      // No separator: the whole text is the file name, and the text rebuilt from the parts
      // would be the text itself.
      Make(FilePathImp::FileName, text, length);
      SplitFileName();
      return;
    }
    std::size_t s = separator - 1;
    Make(FilePathImp::FileName, text + s + 1, length - s - 1);
    SplitFileName();
    for (std::size_t c = s; c > 0; --c) {
      if (text[c - 1] == ':') {
        Make(FilePathImp::Folder, text + c, s + 1 - c);
        Make(FilePathImp::Drive, text, c);
        return;
      }
    }
    // No drive before the last separator: drive and folder stay unknown, the text stays whole.
  }

  // Hands the candidate parts to the path and takes the path's old ones (released with this set).
  void SwapWith(String** parts) {
    for (int i = 0; i < FilePathImp::PartCount; ++i) std::swap(m_parts[i], parts[i]);
  }

 private:
  String* m_parts[FilePathImp::PartCount] = {};
  bool m_failed = false;
};

// After one part changed: re-derive what follows from it, rebuild the whole text, and hand
// both to the path only when everything could be made (else it stays as it was, and says so).
Result FinishPartChange(PartSet& next, int part, String** parts, char*& text) {
  if (part == FilePathImp::FileName) next.SplitFileName();
  if (part == FilePathImp::Name || part == FilePathImp::Extension) next.ComposeFileName();
  if (next.Failed()) return ResultOutOfMemory;
  char* composed = next.ComposeText();
  if (composed == nullptr) return ResultOutOfMemory;
  next.SwapWith(parts);
  Free(text);
  text = composed;
  return ResultOk;
}

}  // namespace

Result FilePathImp::Destroy() {
  Free(m_text);
  m_text = nullptr;
  for (String*& part : m_parts) ReleaseField(part);
  return ElementBase<FilePath>::Destroy();
}

char* FilePathImp::PartText(Part part) const {
  return m_parts[part] == nullptr ? nullptr : m_parts[part]->GetText();
}

Result FilePathImp::AdoptText(char* text) {
  if (text == nullptr) return ResultOutOfMemory;
  PartSet next;
  next.Parse(text);
  if (next.Failed()) {
    Free(text);
    return ResultOutOfMemory;
  }
  next.SwapWith(m_parts);
  Free(m_text);
  m_text = text;
  return ResultOk;
}

Result FilePathImp::SetText(const char* text) {
  if (text == nullptr) text = "";
  return AdoptText(JoinText(text, std::strlen(text), nullptr));
}

Result FilePathImp::AppendText(const char* text) {
  const char* current = m_text == nullptr ? "" : m_text;
  return AdoptText(JoinText(current, std::strlen(current), text));
}

Result FilePathImp::SetPart(Part part, const char* text) {
  PartSet next(m_parts);
  if (text == nullptr) {
    next.Remove(part);
  } else {
    next.Make(part, text, std::strlen(text));
  }
  return FinishPartChange(next, part, m_parts, m_text);
}

Result FilePathImp::AppendPart(Part part, const char* text) {
  PartSet next(m_parts);
  // Appending nothing keeps the part as it is (an absent one and one without text read alike).
  if (text != nullptr) {
    const char* current = next.Text(part);
    if (current == nullptr) current = "";
    next.Make(part, current, std::strlen(current), text);
  }
  return FinishPartChange(next, part, m_parts, m_text);
}

}  // namespace ORV2
