#pragma once
// Conversion between host paths (what a user types on this machine's command line) and the
// Windows paths that the framework speaks. On Windows the two are the same.

#include <cstddef>

namespace ORV2 {
namespace Platform {

// Writes the Windows form of a host path into buffer (NUL-terminated). On Linux an absolute
// host path "/a/b" becomes "Z:\a\b" and a relative one is taken from the current folder first.
// Returns false when the result does not fit.
bool HostToWindowsPath(const char* hostPath, char* buffer, std::size_t length);

// The reverse, for messages and for handing a path to host tools. Returns false when the path
// cannot be mapped or does not fit.
bool WindowsToHostPath(const char* windowsPath, char* buffer, std::size_t length);

}  // namespace Platform
}  // namespace ORV2
