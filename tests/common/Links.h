#pragma once
// Links for the tests that check nothing is written or removed through one.
#include <string>

namespace ORV2Test {

// A symbolic link at linkPath to target (Windows paths), to a folder or a file; false where this
// system cannot make one (Windows without the privilege, or without the call).
bool MakeSymbolicLink(const std::string& linkPath, const std::string& target, bool folder);
// A second name for an existing file.
bool MakeHardLink(const std::string& linkPath, const std::string& existing);

}  // namespace ORV2Test
