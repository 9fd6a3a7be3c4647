/*
 * Holds two case tables, each row a sample input, whether the checks must refuse it and a short
 * reason; as inline constants they are one shared array wherever the header is included.
 */
#pragma once
// Entry names and frame headers with what the archive's checks make of them: one table that the
// Archive's tests and orvpack's both run, so extraction is held to the same rules on either side.
#include <cstdint>

namespace ORV2Test {

struct EntryNameCase {
  const char* name;
  // True when the check must refuse the name; the rows that are false show look-alikes that must
  // still pass, such as console.txt and com10.
  bool refused;
  // Printed with a failing row, so the message says which rule broke.
  const char* why;
};

// Each name is joined to a target folder as it stands.
inline const EntryNameCase kEntryNameCases[] = {
    {"..\\escaped.txt", true, "a parent folder"},
    {"sub\\..\\..\\escaped.txt", true, "a parent folder further down"},
    {"../escaped.txt", true, "a parent folder before a forward slash"},
    {"sub/..\\..\\escaped.txt", true, "separators of both kinds"},
    {"\\..\\escaped.txt", true, "a parent folder after a leading separator"},
    {"..", true, "the parent folder itself"},
    {"...\\escaped.txt", true, "dots alone (Windows drops trailing dots)"},
    {". .\\escaped.txt", true, "dots and spaces alone"},
    {".. \\escaped.txt", true, "a parent folder with a trailing space"},
    {"C:\\escaped.txt", true, "a drive"},
    {"C:escaped.txt", true, "a drive's current folder"},
    {"file.txt:stream", true, "an alternate data stream"},
    {"sub\\", true, "a folder, not a file"},
    {"\\", true, "a separator alone"},
    {"", true, "no name"},
    {"CON", true, "a device"},
    {"sub\\nul.txt", true, "a device with an extension, further down"},
    {"Com1 .log", true, "a device with spaces before the extension"},
    {"lpt9", true, "a device in lower case"},
    {"aux.txt", true, "a device with an extension"},
    {"prn", true, "the printer"},
    {"COM0", true, "port 0"},
    {"sub\\lpt0.txt", true, "printer port 0 with an extension"},
    {"COM\xB9", true, "a port with a superscript one"},
    {"lpt\xB2.log", true, "a printer port with a superscript two"},
    {"Com\xB3", true, "a port with a superscript three"},
    {"COM\xB4", false, "a port with a byte that is no digit"},
    {"sub\\file.txt", false, "a file in a folder"},
    {".config\\a..b.txt", false, "dots inside names"},
    {"console.txt", false, "a name that only begins like a device"},
    {"com10", false, "a port number past the devices"},
    {"\\lead.txt", false, "a leading separator, which joining keeps single"},
};

struct FrameHeaderCase {
  // Three letters and the closing zero; tags are matched in exact letter case, so "pac" is
  // refused.
  char tag[5];
  uint32_t length;       // the header's uncompressed length
  uint32_t payloadSize;  // the bytes after the header
  // In the rows, PAC may declare at most 1032 bytes per payload byte, so 1033 over one byte is
  // refused; RAW at most its payload, with extra payload allowed; LZM at most 8192 per byte, with
  // at least five payload bytes even for a zero length.
  bool refused;
  const char* why;
};

// Rows come in pairs at each limit, one exactly on it and one a byte past, so an off-by-one in
// either direction fails a row.
inline const FrameHeaderCase kFrameHeaderCases[] = {
    {"PAC", 1032, 1, false, "deflate's ratio exactly"},
    {"PAC", 1033, 1, true, "one byte past deflate's ratio"},
    {"PAC", 3096, 3, false, "the ratio exactly, over three bytes"},
    {"PAC", 3097, 3, true, "past the ratio, over three bytes"},
    {"PAC", 0, 0, false, "nothing compressed to nothing"},
    {"PAC", 1, 0, true, "a length without a payload"},
    {"RAW", 5, 5, false, "stored bytes exactly"},
    {"RAW", 4, 5, false, "stored bytes and more"},
    {"RAW", 6, 5, true, "fewer stored bytes than the length"},
    {"RAW", 0, 0, false, "nothing stored"},
    {"ZIP", 1, 1, true, "an unknown tag"},
    {"pac", 1, 1, true, "a tag in other letter case"},
    {"LZM", 8192 * 6, 6, false, "LZMA's ratio exactly"},
    {"LZM", 8192 * 6 + 1, 6, true, "one byte past LZMA's ratio"},
    {"LZM", 0, 5, false, "the LZMA properties alone, for nothing"},
    {"LZM", 0, 4, true, "no room for the LZMA properties"},
    {"LZM", 0, 0, true, "an LZMA frame without a payload"},
};

}  // namespace ORV2Test
