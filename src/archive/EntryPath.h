#pragma once

namespace ORV2 {

// Whether the part of an entry's name that is joined to a target folder stays below that folder.
// Names come from the archive file, so none may lead out of it: no ':' (a drive, or an alternate
// data stream on Windows), no component of dots and spaces alone (Windows drops trailing dots and
// spaces, so "..." and ". ." are ".."), no device name (CON, NUL, COM0 to COM9, COM and LPT with a superscript digit, ...: Windows opens the
// device whatever folder precedes it), and the path must end in a file name.
bool IsSafeEntryPath(const char* relative);

}  // namespace ORV2
