// orvpack create replacing an older archive, with each of its I/O calls failing in turn (its
// test-only build, orvpack-iotest, is armed through its environment): it exits 1 with one message,
// or 0 with the archive it would have made anyway; it never leaves a damaged ARCHIVE, nor its
// building file unless the failure persists into its removal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/HostPaths.h"
#include "common/IoFailureWalk.h"
#include "common/RunProgram.h"
#include "common/TempFolder.h"
#include "platform/WinApi.h"

using ORV2Test::ProgramRun;
using ORV2Test::TempFolder;

namespace {

class OrvpackIoWalkTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.Ok());
    program = ORV2Test::ProgramBesideTests("orvpack-iotest");
    ASSERT_FALSE(program.empty());
    for (const char* folder : {"in", "in\\sub", "old"}) ASSERT_TRUE(CreateDirectoryA((temp / folder).c_str(), nullptr));
    ASSERT_TRUE(ORV2Test::WriteWholeFile(temp / "in\\a.txt", std::string(3000, 'a')));
    ASSERT_TRUE(ORV2Test::WriteWholeFile(temp / "in\\sub\\b.txt", "bee"));
    ASSERT_TRUE(ORV2Test::WriteWholeFile(temp / "old\\x.txt", std::string(9000, 'x')));
    ASSERT_EQ(0, Create("old.dat", "old").exitCode);
    ASSERT_EQ(0, Create("reference.dat", "in").exitCode);
    oldArchive = Read("old.dat");
    reference = Read("reference.dat");
    ASSERT_NE(oldArchive, reference);
  }

  static std::string Host(const std::string& windows) {
    std::string host = ORV2Test::HostPath(windows);
    EXPECT_FALSE(host.empty()) << windows;
    return host;
  }

  ProgramRun Create(const std::string& archive, const std::string& folder) {
    ProgramRun run = ORV2Test::RunProgram(program, {"create", Host(temp / archive), Host(temp / folder)});
    EXPECT_TRUE(run.started) << program;
    return run;
  }

  std::string Read(const std::string& name) {
    std::string bytes;
    return ORV2Test::ReadWholeFile(temp / name, bytes) ? bytes : "<missing>";
  }

  // Runs create over a copy of the old archive with its I/O calls failing in turn (each alone, then
  // each with every call after it), until a run meets no failure; `check` sees each finished run
  // and where and whether its failure was handed out. Returns the number of counted calls of a
  // whole run.
  int Walk(const std::function<void(const ProgramRun&, const ORV2Test::IoFailurePoint&, bool fired)>& check) {
    return ORV2Test::WalkIoFailures([&](const ORV2Test::IoFailurePoint& at) {
      if (!ORV2Test::WriteWholeFile(temp / "out.dat", oldArchive)) {
        ADD_FAILURE() << "cannot write the old archive";
        return false;
      }
      ProgramRun run;
      bool fired = false;
      {
        ORV2Test::ChildIoFailure failure(at, ERROR_DISK_FULL, temp / "fired.mark");
        run = Create("out.dat", "in");
        fired = failure.Fired();
      }
      check(run, at, fired);
      return fired;
    });
  }

  TempFolder temp;
  std::string program;
  std::string oldArchive;
  std::string reference;
};

TEST_F(OrvpackIoWalkTest, CreateNeverLeavesADamagedArchiveOrItsBuildingFile) {
  int calls = Walk([&](const ProgramRun& run, const ORV2Test::IoFailurePoint& at, bool fired) {
    // 0 or 1: a crash, or a leak found by the sanitizers, ends otherwise.
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << " " << run.err;
    if (!fired) {
      EXPECT_EQ(0, run.exitCode) << run.err;
    }
    std::string archive = Read("out.dat");
    if (run.exitCode == 0) {
      EXPECT_EQ(reference, archive);
      EXPECT_EQ("", run.err);
    } else {
      // One line naming what failed.
      EXPECT_EQ(0u, run.err.find("orvpack: ")) << run.err;
      EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << run.err;
      // The old archive, never a part of the new one.
      EXPECT_TRUE(archive == oldArchive) << archive.size() << " bytes";
    }
    // Its building file goes, unless the failure persists into the removal itself.
    if (at.mode == ORV2Test::IoFailureMode::Once) {
      EXPECT_EQ("<missing>", Read("out.dat.orvpack-part"));
    }
    DeleteFileA((temp / "out.dat.orvpack-part").c_str());
  });
  EXPECT_GT(calls, 0);
}

// The new archive takes the old one's place in one move: when anything fails, the old one stays.
TEST_F(OrvpackIoWalkTest, AFailedCreateKeepsTheOldArchive) {
  int calls = Walk([&](const ProgramRun& run, const ORV2Test::IoFailurePoint&, bool) {
    if (run.exitCode != 0) {
      EXPECT_TRUE(Read("out.dat") == oldArchive) << run.err;
    }
  });
  EXPECT_GT(calls, 0);
}

// The orvpack that developers use has no failure injection: the setting that fails the test-only
// build's calls changes nothing in it.
TEST_F(OrvpackIoWalkTest, TheOrdinaryBuildIgnoresTheFailureSetting) {
  std::string ordinary = ORV2Test::ProgramBesideTests("orvpack");
  ASSERT_FALSE(ordinary.empty());
  ProgramRun run;
  bool fired = false;
  {
    ORV2Test::ChildIoFailure failure({1, ORV2Test::IoFailureMode::FromThenOn}, ERROR_DISK_FULL, temp / "fired.mark");
    run = ORV2Test::RunProgram(ordinary, {"create", Host(temp / "out.dat"), Host(temp / "in")});
    fired = failure.Fired();
  }
  ASSERT_TRUE(run.started) << ordinary;
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_FALSE(fired);
  EXPECT_EQ(reference, Read("out.dat"));
}

}  // namespace
