#pragma once
// The one way to open a file as a Stream: through a new BinaryStream.
#include <cstdint>

#include "core/ElementRef.h"
#include "core/Result.h"

namespace ORV2 {

class BinaryStream;
class Stream;

// Opens path in mode (Stream::ModeRead, ...) through a new BinaryStream held by holder; the
// result is its Stream, or null when the element cannot be made, cannot take the name (both for
// want of memory: then holder or its file name is empty) or the file cannot be opened. *result,
// when given, is the failing step's result (ResultFailed where nothing said more).
Stream* OpenFileStream(ElementRef<BinaryStream>& holder, const char* path, int32_t mode, Result* result = nullptr);

}  // namespace ORV2
