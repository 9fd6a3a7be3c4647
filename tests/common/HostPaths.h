#pragma once
// Host paths (what the host's own calls and programs take) and the Windows paths the tests speak,
// through the platform layer's mapping: natively "Z:\a\b" is "/a/b"; on Windows the two are the
// same.
#include <string>

namespace ORV2Test {

// The host path of a Windows path; a trailing backslash is dropped. Empty when it cannot be mapped.
std::string HostPath(const std::string& windows);

// The Windows path of a host path. Empty when it cannot be mapped.
std::string WindowsPath(const std::string& host);

// Under Wine: the host (Unix) path of a Windows path, through Wine's own mapping; empty elsewhere,
// natively included (use HostPath there).
std::string WineUnixPath(const std::string& windows);

}  // namespace ORV2Test
