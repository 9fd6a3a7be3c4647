#pragma once
// Links for the tests that check nothing is written or removed through one, made as the host
// makes them, so that every link case runs natively, on Windows and under Wine alike.
#include <string>

namespace ORV2Test {

// A symbolic link at linkPath to target (Windows paths), to a folder or a file: natively the
// host's symbolic link; on Windows CreateSymbolicLinkA (unprivileged where the system allows it);
// under Wine, whose own call reports success and makes nothing, a symbolic link of the host (which
// Wine reports as a reparse point). True once the name is there and reads as a reparse point;
// false where this system makes none (Windows without the privilege).
bool MakeSymbolicLink(const std::string& linkPath, const std::string& target, bool folder);

// The same to a folder.
inline bool MakeFolderLink(const std::string& linkPath, const std::string& target) {
  return MakeSymbolicLink(linkPath, target, true);
}

// A second name for an existing file.
bool MakeHardLink(const std::string& linkPath, const std::string& existing);

// Removes a symbolic link, never what it leads to (under Wine, RemoveDirectoryA removes the
// target folder through a host link); true once the name is gone.
bool RemoveLink(const std::string& linkPath);

}  // namespace ORV2Test
