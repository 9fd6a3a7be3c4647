#include <gtest/gtest.h>

#ifndef _WIN32
#include <stdlib.h>
#endif

int main(int argc, char** argv) {
#if !defined(_WIN32) && defined(ORV2_TEST_DRIVE_ROOT)
  // The drive folders and the registry of native test programs live under their build tree, so
  // that worktrees and the user's own store do not meet (an explicit setting wins).
  setenv("ORV2_DRIVE_ROOT", ORV2_TEST_DRIVE_ROOT, 0);
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
