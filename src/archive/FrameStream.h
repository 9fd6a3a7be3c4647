#pragma once
// One entry's contents read straight from its frame in bounded blocks, for callers that must not
// hold a whole entry whatever its frame claims (orvpack's verify, cat and extract, the Archive
// element's extraction). The element's OpenEntry keeps its whole-entry contents
// (OpenEntryContents), which its operations need.
#include <cstdint>

#include "archive/EngineCause.h"
#include "archive/LzmaFrame.h"
#include "stream/Stream.h"

namespace ORV2 {

class ArchiveEntry;
class CompressStream;
class FrameMap;

// A read-only Stream over one frame. Open checks the record's place, the frame's header and,
// given the table's frames, that the frame is its own; reading then decodes a block of the
// payload at a time. The contents are checked as they are read, with the same verdicts as
// OpenEntryContents: damage, or a frame that gives other than the length it records, makes the
// read that meets it come up short, and Damage() then says why. Memory: one block of the payload
// and zlib's state, or for an LZMA frame its dictionary (at most the length, and never over
// MaxLzmaDictionary) and its probability tables, whatever the length.
class FrameStream : public Stream {
 public:
  FrameStream() = default;
  ~FrameStream() override;
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // file stays the caller's and must outlive the stream's use; its position moves with every read.
  bool Open(Stream* file, uint32_t offset, uint32_t size, const FrameMap* frames, EngineCause* cause);
  bool Open(Stream* file, ArchiveEntry* entry, const FrameMap* frames, EngineCause* cause);
  // Reads the whole contents, checking them, and gives back no byte: true when they are sound.
  bool Check(EngineCause* cause);
  // Why a read came up short, or null when nothing was found wrong.
  const char* Damage() const { return m_damage; }
  uint32_t Length() const { return m_length; }

  // Stream: reading only.
  Result Open() override { return ResultFailed; }
  int32_t IsClosed() override { return m_file == nullptr ? 1 : 0; }
  Result Close() override;
  int32_t GetStatus() override { return m_damage != nullptr ? 1 : 0; }
  Result GetSize(uint32_t* size) override;
  Result GetPosition(uint32_t* position) override;
  Result SetPosition(uint32_t) override { return ResultFailed; }
  int32_t GetMode() override { return ModeRead; }
  Result SetOption(int32_t) override { return ResultFailed; }
  Result SetMode(int32_t mode) override { return mode == ModeRead ? ResultOk : ResultFailed; }
  int32_t GetAccessHint() override { return 0; }
  Result SetAccessHint(int32_t) override { return ResultFailed; }
  int32_t GetOption() override { return 0; }
  uint32_t WriteInt16(int16_t) override { return 0; }
  uint32_t WriteInt32(int32_t) override { return 0; }
  uint32_t WriteFloat(float) override { return 0; }
  uint32_t WriteDouble(double) override { return 0; }
  uint32_t WriteBytes(const void*, uint32_t) override { return 0; }
  uint32_t ReadInt16(int16_t* destination) override;
  uint32_t ReadInt32(int32_t* destination) override;
  uint32_t ReadFloat(float* destination) override;
  uint32_t ReadDouble(double* destination) override;
  uint32_t ReadBytes(void* destination, uint32_t count) override;

 private:
  enum class Kind { Stored, Deflated, Lzma };

  bool StartLzma(Stream* file, EngineCause* cause);
  uint32_t Decode(uint8_t* destination, uint32_t count);
  uint32_t Inflate(uint8_t* destination, uint32_t count);
  uint32_t DecodeLzma(uint8_t* destination, uint32_t count);
  bool Refill();
  bool CheckEnd();
  uint32_t Fail(const char* why);

  Stream* m_file = nullptr;
  Kind m_kind = Kind::Stored;
  uint32_t m_length = 0;     // what the frame records
  uint32_t m_produced = 0;   // contents handed out so far
  uint32_t m_next = 0;       // where the unread payload begins in the file
  uint32_t m_left = 0;       // payload bytes not yet read from the file
  uint8_t* m_block = nullptr;
  const uint8_t* m_in = nullptr;  // the unread part of the block
  uint32_t m_inLeft = 0;
  void* m_inflate = nullptr;  // zlib's stream state
  LzmaDecoder m_lzma;
  bool m_ended = false;
  const char* m_damage = nullptr;
  char m_count[80] = {};
};

// The whole contents of an entry decoded through a FrameStream into a new, unclaimed
// CompressStream positioned at 0 (left alone by its Open and Close), for OpenEntryContents where
// the stream layer's whole-frame loading does not know the frame (LZMA); null with a cause.
CompressStream* DecodeEntryContents(Stream* file, ArchiveEntry* entry, const FrameMap* frames, EngineCause* cause);

}  // namespace ORV2
