/*
 * Tests FilePath, which splits a path text into drive, folder, file name, name and extension, and
 * rebuilds the text when one part is set or appended to. Show takes a copy of all six getters at
 * once, so every check compares a whole state, and a getter that returns null is kept apart from
 * one that returns an empty string. MakePath gives a fresh element that has its start text set, or
 * none at all. The allocation test first records the state an unfailing change leaves, then fails
 * each allocation in turn and expects either that state or the state from before the change.
 */
#include <functional>
#include <optional>
#include <string>

#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "core/ElementRef.h"
#include "fs/FilePath.h"

using namespace ORV2;
using ORV2Test::CoreTest;

namespace {

using Text = std::optional<std::string>;  // nullopt: the getter gave null

// A null getter result becomes nullopt, so null and "" stay different in every comparison.
Text Read(const char* text) { return text == nullptr ? Text() : Text(text); }

// Everything a FilePath shows, for comparing whole states.
struct Shown {
  // Each part is stored as a std::string, so a Shown stays valid after the path changes or is
  // destroyed.
  Text text, drive, folder, fileName, name, extension;
  bool operator==(const Shown& o) const {
    return text == o.text && drive == o.drive && folder == o.folder && fileName == o.fileName &&
           name == o.name && extension == o.extension;
  }
};

// Quotes show an empty part as '' and a null part as null in failure messages.
std::string Describe(const Text& t) { return t ? "'" + *t + "'" : "null"; }

std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << "text " << Describe(s.text) << ", drive " << Describe(s.drive) << ", folder "
             << Describe(s.folder) << ", file name " << Describe(s.fileName) << ", name " << Describe(s.name)
             << ", extension " << Describe(s.extension);
}

// Calling all six getters together means a part left over from an earlier text shows up in the
// comparison.
Shown Show(FilePath* path) {
  return {Read(path->GetText()),     Read(path->GetDrive()), Read(path->GetFolder()),
          Read(path->GetFileName()), Read(path->GetName()),  Read(path->GetExtension())};
}

// Gives the expected tables a short way to write a part that must be null.
const Text null;

class FilePathTest : public CoreTest {
 protected:
  // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns a
  // value; callers check the reference themselves.
  ElementRef<FilePath> MakePath(const char* text) {
    ElementRef<FilePath> path = MakeElement<FilePath>();
    EXPECT_TRUE(path);
    if (path && text != nullptr) path->SetText(text);
    return path;
  }
};

}  // namespace

TEST_F(FilePathTest, AFreshPathShowsNothing) {
  ElementRef<FilePath> path = MakeElement<FilePath>();
  ASSERT_TRUE(path);
  // Before any text is set, every getter returns null, even the text.
  EXPECT_EQ(Show(path.Get()), (Shown{null, null, null, null, null, null}));
}

TEST_F(FilePathTest, ParsesAWholeText) {
  struct Case {
    const char* set;
    Shown shown;
  };
  // As the cases show, the drive reaches up to the last colon before the last separator, and there
  // is no drive without such a colon. The folder is set only with a drive, and the extension
  // starts at the file name's last dot. An empty file name gives null name and extension.
  const Case cases[] = {
      {"C:\\dir\\Kernel01.dll", {"C:\\dir\\Kernel01.dll", "C:", "\\dir\\", "Kernel01.dll", "Kernel01", ".dll"}},
      {"C:\\dir\\archive.tar.gz", {"C:\\dir\\archive.tar.gz", "C:", "\\dir\\", "archive.tar.gz", "archive.tar", ".gz"}},
      {"C:/dir/readme", {"C:/dir/readme", "C:", "/dir/", "readme", "readme", null}},
      {"C:\\dir/mixed.txt", {"C:\\dir/mixed.txt", "C:", "\\dir/", "mixed.txt", "mixed", ".txt"}},
      {"C:\\dir\\", {"C:\\dir\\", "C:", "\\dir\\", "", null, null}},
      {"C:\\", {"C:\\", "C:", "\\", "", null, null}},
      {"C:\\a.b\\c", {"C:\\a.b\\c", "C:", "\\a.b\\", "c", "c", null}},
      {"x:y:\\z", {"x:y:\\z", "x:y:", "\\", "z", "z", null}},
      {"C:\\a:b\\c", {"C:\\a:b\\c", "C:\\a:", "b\\", "c", "c", null}},
      {"Kernel01.dll", {"Kernel01.dll", null, null, "Kernel01.dll", "Kernel01", ".dll"}},
      {"C:", {"C:", null, null, "C:", "C:", null}},
      {"dir\\file.txt", {"dir\\file.txt", null, null, "file.txt", "file", ".txt"}},
      {"\\\\server\\share\\f", {"\\\\server\\share\\f", null, null, "f", "f", null}},
      {"\\", {"\\", null, null, "", null, null}},
      {".profile", {".profile", null, null, ".profile", "", ".profile"}},
      {"backup.", {"backup.", null, null, "backup.", "backup", "."}},
      {"", {"", null, null, null, null, null}},
  };
  // Using one element for every case catches parts left behind by the previous text.
  ElementRef<FilePath> path = MakeElement<FilePath>();
  ASSERT_TRUE(path);
  for (const Case& c : cases) {
    // The same element each time: a new text replaces every part of the last one.
    EXPECT_EQ(path->SetText(c.set), ResultOk);
    EXPECT_EQ(Show(path.Get()), c.shown) << "text set: '" << c.set << "'";
  }
  path->SetText(nullptr);
  // Setting null gives an empty text, while the other parts stay null, unlike a fresh path.
  EXPECT_EQ(Show(path.Get()), (Shown{"", null, null, null, null, null}));
}

TEST_F(FilePathTest, PartSettersRebuildTheText) {
  struct Case {
    const char* start;  // null: a fresh path
    std::function<void(FilePath*)> change;
    Shown shown;
  };
  // As the expected states show, each setter changes one part and then rebuilds the text from
  // drive, folder and file name, taking name and extension from the file name or the file name
  // from them.
  const Case cases[] = {
      {"C:\\dir\\f.txt", [](FilePath* p) { p->SetFileName(nullptr); }, {"C:\\dir\\", "C:", "\\dir\\", null, null, null}},
      {"C:\\d\\",
       [](FilePath* p) {
         p->AppendFolder("Engine01\\");
         p->SetFileName("Kernel01.dll");
       },
       {"C:\\d\\Engine01\\Kernel01.dll", "C:", "\\d\\Engine01\\", "Kernel01.dll", "Kernel01", ".dll"}},
      {"C:\\v\\",
       [](FilePath* p) {
         p->SetFileName("ORVCtrl.dll");
         p->AppendName("2");
       },
       {"C:\\v\\ORVCtrl2.dll", "C:", "\\v\\", "ORVCtrl2.dll", "ORVCtrl2", ".dll"}},
      {"C:\\v\\",
       [](FilePath* p) {
         p->SetFileName("ORVCtrl.dll");
         p->AppendName("2");
         p->SetExtension(".old");
       },
       {"C:\\v\\ORVCtrl2.old", "C:", "\\v\\", "ORVCtrl2.old", "ORVCtrl2", ".old"}},
      {"C:\\d\\f.txt", [](FilePath* p) { p->SetName(nullptr); }, {"C:\\d\\.txt", "C:", "\\d\\", ".txt", null, ".txt"}},
      {"C:\\d\\f.txt", [](FilePath* p) { p->SetExtension(nullptr); }, {"C:\\d\\f", "C:", "\\d\\", "f", "f", null}},
      {"C:\\d\\f.txt",
       [](FilePath* p) {
         p->SetName(nullptr);
         p->SetExtension(nullptr);
       },
       {"C:\\d\\", "C:", "\\d\\", null, null, null}},
      {"C:\\d\\f.txt", [](FilePath* p) { p->AppendExtension(".gz"); }, {"C:\\d\\f.txt.gz", "C:", "\\d\\", "f.txt.gz", "f", ".txt.gz"}},
      {"C:\\d\\f.txt", [](FilePath* p) { p->AppendFileName(".gz"); }, {"C:\\d\\f.txt.gz", "C:", "\\d\\", "f.txt.gz", "f.txt", ".gz"}},
      {"C:\\d\\f.txt", [](FilePath* p) { p->SetDrive("D:"); }, {"D:\\d\\f.txt", "D:", "\\d\\", "f.txt", "f", ".txt"}},
      {"C:\\d\\f.txt", [](FilePath* p) { p->AppendDrive("X:"); }, {"C:X:\\d\\f.txt", "C:X:", "\\d\\", "f.txt", "f", ".txt"}},
      {"C:\\d\\f.txt", [](FilePath* p) { p->SetFolder(nullptr); }, {"C:f.txt", "C:", null, "f.txt", "f", ".txt"}},
      {"C:\\d\\f.txt", [](FilePath* p) { p->SetFolder("\\e\\"); }, {"C:\\e\\f.txt", "C:", "\\e\\", "f.txt", "f", ".txt"}},
      // No separator is ever added: a folder without its own makes a run-on text.
      {"C:\\d\\f.txt", [](FilePath* p) { p->AppendFolder("sub"); }, {"C:\\d\\subf.txt", "C:", "\\d\\sub", "f.txt", "f", ".txt"}},
      // Without a drive the text was kept whole; rebuilding it drops what came before the file name.
      {"dir\\f.txt", [](FilePath* p) { p->SetExtension(".bak"); }, {"f.bak", null, null, "f.bak", "f", ".bak"}},
      {"dir\\f.txt", [](FilePath* p) { p->SetFileName(nullptr); }, {"", null, null, null, null, null}},
      // Appending nothing still re-derives: name and extension from the file name...
      {"C:\\d\\f.txt",
       [](FilePath* p) {
         p->SetExtension("x");
         p->AppendFileName(nullptr);
       },
       {"C:\\d\\fx", "C:", "\\d\\", "fx", "fx", null}},
      // ... and the file name from name and extension (neither: no file name).
      {"C:\\dir\\", [](FilePath* p) { p->AppendName(nullptr); }, {"C:\\dir\\", "C:", "\\dir\\", null, null, null}},
      // Parts set on a fresh path.
      {nullptr, [](FilePath* p) { p->SetFileName("a.b"); }, {"a.b", null, null, "a.b", "a", ".b"}},
      {nullptr, [](FilePath* p) { p->AppendExtension(".e"); }, {".e", null, null, ".e", null, ".e"}},
      {nullptr, [](FilePath* p) { p->AppendDrive(nullptr); }, {"", null, null, null, null, null}},
      {nullptr, [](FilePath* p) { p->SetFolder(""); }, {"", null, "", null, null, null}},
      // A part may be set from the path's own texts.
      {"C:\\d\\f.txt", [](FilePath* p) { p->AppendName(p->GetName()); }, {"C:\\d\\ff.txt", "C:", "\\d\\", "ff.txt", "ff", ".txt"}},
      {"C:\\d\\f.txt", [](FilePath* p) { p->SetText(p->GetFolder()); }, {"\\d\\", null, null, "", null, null}},
  };
  // The index is printed on failure, since the cases have no names.
  int index = 0;
  for (const Case& c : cases) {
    // Each case starts from its own path, so no change leaks into the next case.
    ElementRef<FilePath> path = MakePath(c.start);
    ASSERT_TRUE(path);
    c.change(path.Get());
    EXPECT_EQ(Show(path.Get()), c.shown) << "case " << index << " starting from " << (c.start ? c.start : "a fresh path");
    ++index;
  }
}

TEST_F(FilePathTest, SettersReportZero) {
  ElementRef<FilePath> path = MakePath("C:\\d\\f.txt");
  ASSERT_TRUE(path);
  FilePath* p = path.Get();
  // A braced list is evaluated left to right, so each setter here acts on the state the previous
  // ones left.
  for (Result r : {p->SetDrive("D:"), p->AppendDrive(nullptr), p->SetFolder("\\"), p->AppendFolder("x\\"),
                   p->SetFileName(nullptr), p->AppendFileName("y"), p->SetName("n"), p->AppendName("m"),
                   p->SetExtension(".e"), p->AppendExtension("f"), p->AppendText("\\z"), p->SetText(nullptr)}) {
    EXPECT_EQ(r, ResultOk);
  }
}

TEST_F(FilePathTest, AppendTextParsesTheWholeResult) {
  ElementRef<FilePath> path = MakePath("C:\\d");
  ASSERT_TRUE(path);
  // Without a trailing separator, the last part is read as a file name and the folder is only the
  // root separator.
  EXPECT_EQ(Show(path.Get()), (Shown{"C:\\d", "C:", "\\", "d", "d", null}));
  path->AppendText("\\x.y");
  EXPECT_EQ(Show(path.Get()), (Shown{"C:\\d\\x.y", "C:", "\\d\\", "x.y", "x", ".y"}));

  ElementRef<FilePath> fresh = MakeElement<FilePath>();
  ASSERT_TRUE(fresh);
  fresh->AppendText(nullptr);
  EXPECT_EQ(Show(fresh.Get()), (Shown{"", null, null, null, null, null}));
  fresh->AppendText("C:\\");
  // The appended text is the path's own text, so the append must still work when its input points
  // into the path.
  fresh->AppendText(fresh->GetText());  // appended to itself
  // After the append there are two colons; the drive runs up to the second, the one before the
  // last separator.
  EXPECT_EQ(Show(fresh.Get()), (Shown{"C:\\C:\\", "C:\\C:", "\\", "", null, null}));
}

// Running out of storage leaves the path exactly as it was and returns 2; otherwise the result is 0.
TEST_F(FilePathTest, AllocationFailuresLeaveThePathAsItWas) {
  struct Case {
    const char* start;
    std::function<Result(FilePath*)> change;
  };
  // Each case is a change that allocates, set from texts with and without a drive and with changes
  // to every kind of part.
  const Case cases[] = {
      {nullptr, [](FilePath* p) { return p->SetText("C:\\dir\\archive.tar.gz"); }},
      {"C:\\old\\x.y", [](FilePath* p) { return p->SetText("C:\\dir\\Kernel01.dll"); }},
      {"C:\\old\\x.y", [](FilePath* p) { return p->SetText("readme.txt"); }},
      {"C:\\d", [](FilePath* p) { return p->AppendText("\\x.y"); }},
      {"C:\\d\\", [](FilePath* p) { return p->AppendFolder("Engine01\\"); }},
      {"C:\\d\\", [](FilePath* p) { return p->SetFileName("Kernel01.dll"); }},
      {"C:\\d\\f.txt", [](FilePath* p) { return p->SetFileName(nullptr); }},
      {"C:\\d\\ORVCtrl.dll", [](FilePath* p) { return p->AppendName("1"); }},
      {"C:\\d\\ORVCtrl1.dll", [](FilePath* p) { return p->SetExtension(".old"); }},
      {"C:\\d\\f.txt", [](FilePath* p) { return p->SetDrive("D:"); }},
      {"C:\\d\\f.txt", [](FilePath* p) { return p->AppendFileName(".gz"); }},
  };
  for (const Case& c : cases) {
    // The state an unfailing change leaves is worked out first, on a separate path, so that runs
    // in which no failure fired can be compared with it.
    Shown expected;
    {
      ElementRef<FilePath> path = MakePath(c.start);
      ASSERT_TRUE(path);
      ASSERT_EQ(c.change(path.Get()), ResultOk);
      expected = Show(path.Get());
    }
    int allocations = ORV2Test::WalkAllocationFailures([&](int n) {
      // A fresh path for every run, made before arming, so building it never meets the failure.
      ElementRef<FilePath> path = MakePath(c.start);
      // A path that could not be made is reported as not fired.
      if (!path) return false;
      Shown before = Show(path.Get());
      ORV2Test::ArmAllocationFailure(n);
      Result result = c.change(path.Get());
      // Disarming before the checks keeps the test's own allocations from being failed.
      bool fired = ORV2Test::DisarmAllocationFailure();
      EXPECT_EQ(Show(path.Get()), fired ? before : expected) << "allocation " << n << " failing";
      // A change that could not be made says so; the caller need not read the path back.
      EXPECT_EQ(result, fired ? ResultOutOfMemory : ResultOk) << "allocation " << n << " failing";
      return fired;
    });
    // At least one allocation must have been walked, or the case proved nothing.
    EXPECT_GT(allocations, 0);
  }
}
