// Folder owners and the access list of a folder the installer makes. On Windows the real security
// calls; under Wine every file has the one Wine user for its owner (the owner this process gives
// what it makes), so only the trusted side shows there. Natively the host's owner decides.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "platform/HostPath.h"
#endif

#include "PlatformTest.h"
#include "platform/FolderSecurity.h"

namespace ORV2Test {
namespace {

using FolderSecurityTest = PlatformTest;
using ORV2::Platform::FolderOwner;

// A folder this (elevated) process made is the administrators'; a missing one has no owner.
TEST_F(FolderSecurityTest, AFolderThisProgramMadeIsTheAdministrators) {
  MakeFolder("made");
  EXPECT_EQ(ORV2::Platform::GetFolderOwner(At("made").c_str()), FolderOwner::Administrators);
  EXPECT_EQ(ORV2::Platform::GetFolderOwner(At("missing").c_str()), FolderOwner::Unknown);
  ASSERT_TRUE(ORV2::Platform::RestrictFolderToAdministrators(At("made").c_str()));
  EXPECT_EQ(ORV2::Platform::GetFolderOwner(At("made").c_str()), FolderOwner::Administrators);
  // What is made inside it is still made, and removed, by this program.
  Make("made\\file", "x");
  EXPECT_TRUE(DeleteFileA(At("made\\file").c_str()));
#ifndef _WIN32
  char host[4096];
  ASSERT_TRUE(ORV2::Platform::WindowsToHostPath(At("made").c_str(), host, sizeof host));
  struct stat info;
  ASSERT_EQ(stat(host, &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
#endif
}

#ifndef _WIN32
// A folder that another (standard) user owns is no administrators' folder.
TEST_F(FolderSecurityTest, AFolderAnotherUserOwnsIsNotTheAdministrators) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder to another user";
  MakeFolder("theirs");
  char host[4096];
  ASSERT_TRUE(ORV2::Platform::WindowsToHostPath(At("theirs").c_str(), host, sizeof host));
  ASSERT_EQ(chown(host, 4321, 4321), 0);
  EXPECT_EQ(ORV2::Platform::GetFolderOwner(At("theirs").c_str()), FolderOwner::Other);
}
#endif

}  // namespace
}  // namespace ORV2Test
