#pragma once
#include <string>

namespace ORV2Test {

// A link at linkPath to the folder target (Windows paths), made as the host makes links: natively
// a symbolic link; on Windows a symbolic link to a folder; under Wine, whose own call reports
// success and makes nothing, a symbolic link of the host (which Wine reports as a reparse point).
// True once the name is there and reads as a reparse point.
bool MakeFolderLink(const std::string& linkPath, const std::string& target);

// Removes such a link, never what it leads to (Wine's RemoveDirectoryA removes the target folder
// through a host link); true once the name is gone.
bool RemoveFolderLink(const std::string& linkPath);

}  // namespace ORV2Test
