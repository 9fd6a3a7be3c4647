/*
 * Exercises MemoryProfile's value, index and optional name. The value and index are plain integers
 * that change independently, and the name is a copy that the profile holds in its own storage.
 * AllocationHooks::LiveBlocks measures that setting a name takes storage and that clearing it or
 * tearing the profile down gives all of it back. An allocation walk checks that a failed
 * SetProfileName leaves the earlier name, or no name, in place.
 */
#include <climits>
#include <cstring>
#include <string>

#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "text/MemoryProfile.h"

using namespace ORV2;
using ORV2Test::CoreTest;
using ORV2Test::ArmAllocationFailure;
using ORV2Test::DisarmAllocationFailure;
using ORV2Test::WalkAllocationFailures;

namespace {

// Turns a null name into "<null>" so that the no-name case compares as a string, including as the
// expected value in the walk below.
std::string NameOf(MemoryProfile* profile) {
  const char* name = profile->GetProfileName();
  return name == nullptr ? std::string("<null>") : std::string(name);
}

}  // namespace

TEST_F(CoreTest, NewMemoryProfile) {
  ElementRef<MemoryProfile> profile = MakeElement<MemoryProfile>();
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->GetType(), 132u);
  EXPECT_EQ(profile->GetValue(), 0);
  EXPECT_EQ(profile->GetIndex(), -1);
  EXPECT_EQ(profile->GetProfileName(), nullptr);
  for (uint32_t id : {0u, 2u, 6u, 12u, 13u, 132u}) EXPECT_EQ(profile->QueryInterface(id), nullptr) << id;
}

TEST_F(CoreTest, MemoryProfileKeepsItsValues) {
  ElementRef<MemoryProfile> profile = MakeElement<MemoryProfile>();
  ASSERT_TRUE(profile);
  // The extremes of int32 are included. Interleaving the setters checks both directions: setting
  // either field never changes the other.
  for (int32_t value : {7, 0, -1, INT32_MIN, INT32_MAX}) {
    profile->SetValue(value);
    profile->SetIndex(3);
    EXPECT_EQ(profile->GetValue(), value);
    EXPECT_EQ(profile->GetIndex(), 3);
    profile->SetIndex(value);
    profile->SetValue(11);
    EXPECT_EQ(profile->GetIndex(), value);
    EXPECT_EQ(profile->GetValue(), 11);
  }
}

TEST_F(CoreTest, MemoryProfileNameIsSetReplacedAndReleased) {
  ElementRef<MemoryProfile> profile = MakeElement<MemoryProfile>();
  ASSERT_TRUE(profile);
  // Baseline block count, taken after creation so that the profile's own blocks do not count.
  int64_t live = AllocationHooks::LiveBlocks();

  EXPECT_EQ(profile->SetProfileName(nullptr), ResultOk);  // nothing to release
  EXPECT_EQ(profile->GetProfileName(), nullptr);
  EXPECT_EQ(AllocationHooks::LiveBlocks(), live);

  EXPECT_EQ(profile->SetProfileName("main"), ResultOk);
  EXPECT_EQ(NameOf(profile.Get()), "main");
  // Holding a name takes at least one block.
  EXPECT_GT(AllocationHooks::LiveBlocks(), live);

  // The name is a copy: the caller's text may change or go away.
  char text[] = "second";
  EXPECT_EQ(profile->SetProfileName(text), ResultOk);
  std::strcpy(text, "gone");
  EXPECT_EQ(NameOf(profile.Get()), "second");
  EXPECT_EQ(profile->SetProfileName(""), ResultOk);
  EXPECT_EQ(NameOf(profile.Get()), "");

  // Null hands the String back: nothing the name took is still held.
  EXPECT_EQ(profile->SetProfileName(nullptr), ResultOk);
  EXPECT_EQ(profile->GetProfileName(), nullptr);
  // Back to the baseline: clearing the name kept nothing.
  EXPECT_EQ(AllocationHooks::LiveBlocks(), live);
}

TEST_F(CoreTest, MemoryProfileReleasesItsNameWhenTornDown) {
  int64_t live = AllocationHooks::LiveBlocks();
  // A raw pointer rather than ElementRef, so the test controls exactly when teardown happens.
  MemoryProfile* profile = CreateElement<MemoryProfile>(core);
  ASSERT_NE(profile, nullptr);
  ASSERT_EQ(profile->SetProfileName("main"), ResultOk);
  ReleaseAndClear(core, profile);
  // ReleaseAndClear also nulls the caller's pointer.
  EXPECT_EQ(profile, nullptr);
  // With no clearing call, the count returns to the baseline only if teardown freed the name.
  EXPECT_EQ(AllocationHooks::LiveBlocks(), live);
}

TEST_F(CoreTest, MemoryProfileNameAllocationWalk) {
  // From no name and from an earlier name: a failure never leaves a name the caller did not set.
  for (const char* before : {static_cast<const char*>(nullptr), "old"}) {
    WalkAllocationFailures([&](int n) {
      ElementRef<MemoryProfile> profile = MakeElement<MemoryProfile>();
      EXPECT_TRUE(profile);
      if (!profile) return false;
      if (before != nullptr) {
        EXPECT_EQ(profile->SetProfileName(before), ResultOk);
      }
      ArmAllocationFailure(n);
      Result result = profile->SetProfileName("main");
      bool fired = DisarmAllocationFailure();
      std::string name = NameOf(profile.Get());
      if (!fired) {
        EXPECT_EQ(result, ResultOk);
        EXPECT_EQ(name, "main");
      } else {
        // 1 whether the String or its text could not be had; never success.
        EXPECT_EQ(result, ResultFailed) << "allocation " << n;
        // On failure the name is exactly what it was before, shown as "<null>" when there was
        // none.
        EXPECT_EQ(name, before == nullptr ? "<null>" : before) << "allocation " << n;
      }
      return fired;
    });
  }
}
