/*
 * Opens a file as a Stream by creating a BinaryStream in the caller's holder, naming it, setting
 * the mode and opening it. The holder owns the element, and the returned Stream lives only as long
 * as it does.
 */
#include "stream/OpenFileStream.h"

#include "core/Core.h"
#include "stream/BinaryStream.h"
#include "stream/Stream.h"

namespace ORV2 {

Stream* OpenFileStream(ElementRef<BinaryStream>& holder, const char* path, int32_t mode, Result* result) {
  Result ignored = ResultFailed;
  // A null result still gets a place to write, so every step below can assign through it.
  if (result == nullptr) result = &ignored;
  *result = ResultFailed;
  // Replaces whatever the holder held before, even when a later step fails.
  holder.Reset(CreateElement<BinaryStream>(GetCore()));
  // A null path fails with ResultFailed only after the element has been made and stored.
  if (!holder || path == nullptr) return nullptr;
  Result named = holder->SetFileName(path);
  if (named != ResultOk) {
    *result = named;
    return nullptr;
  }
  Stream* stream = QueryInterfaceOf<Stream>(holder.Get());
  // A refused mode reports ResultFailed, not SetMode's own result.
  if (stream == nullptr || stream->SetMode(mode) != ResultOk) return nullptr;
  *result = stream->Open();
  // On failure the element stays in the holder, whether or not it was opened.
  return *result == ResultOk ? stream : nullptr;
}

}  // namespace ORV2
