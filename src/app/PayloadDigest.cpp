// The payload's SHA-256, through the system's cryptographic provider: what a bound program checks
// before any step runs, and what the log records.
#include <cstring>

#include "app/Modes.h"
#include "app/SetupSupport.h"
#include "core/MemoryBlock.h"
#include "platform/WinApi.h"
#include "stream/Stream.h"

namespace ORV2 {

namespace {

// Turns 32 digest bytes into lowercase hex, as CMake's file(SHA256) writes them.
void ToHex(const BYTE* bytes, char* text) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  text[64] = '\0';
}

// Lowercase for the comparison, so a digest written in capitals binds too.
bool SameDigest(const char* computed, const char* bound) {
  std::size_t i = 0;
  for (; i < 64; ++i) {
    char c = bound[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (c != computed[i]) return false;
  }
  return bound[i] == '\0';
}

// The system's provider and one SHA-256 hash, released on the way out.
class Sha256 {
 public:
  Sha256() {
    if (!CryptAcquireContextA(&m_provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) m_provider = 0;
    if (m_provider != 0 && !CryptCreateHash(m_provider, CALG_SHA_256, 0, 0, &m_hash)) m_hash = 0;
  }
  ~Sha256() {
    if (m_hash != 0) CryptDestroyHash(m_hash);
    if (m_provider != 0) CryptReleaseContext(m_provider, 0);
  }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  bool Ok() const { return m_hash != 0; }
  bool Add(const uint8_t* data, DWORD length) { return CryptHashData(m_hash, data, length, 0) != FALSE; }
  bool Finish(char* hex) {
    BYTE value[32];
    DWORD length = sizeof value;
    if (!CryptGetHashParam(m_hash, HP_HASHVAL, value, &length, 0) || length != sizeof value) return false;
    ToHex(value, hex);
    return true;
  }

 private:
  HCRYPTPROV m_provider = 0;
  HCRYPTHASH m_hash = 0;
};

// The archive file's SHA-256 in lowercase hex, read through the archive's own handle: the bytes
// checked are the bytes the steps will read.
Result DigestOf(Stream* file, char* computed) {
  constexpr uint32_t kBlock = 64 * 1024;
  uint32_t size = 0;
  if (file == nullptr || file->GetSize(&size) != ResultOk || file->SetPosition(0) != ResultOk) return ResultFailed;
  MemoryBlock block(kBlock);
  if (!block) return ResultOutOfMemory;
  Sha256 hash;
  if (!hash.Ok()) return ResultFailed;
  for (uint32_t done = 0; done < size;) {
    uint32_t want = size - done < kBlock ? size - done : kBlock;
    if (file->ReadBytes(block.Get(), want) != want || !hash.Add(block.Get(), want)) return ResultFailed;
    done += want;
  }
  return hash.Finish(computed) ? ResultOk : ResultFailed;
}

}  // namespace

Result CheckPayload(Stream* file, const char* path, const char* digest) {
  bool bound = digest != nullptr && digest[0] != '\0';
  if (!bound && !Logging()) return ResultOk;
  char computed[65];
  Result result = DigestOf(file, computed);
  if (result != ResultOk) {
    LogLine("payload %s opened; its SHA-256 cannot be computed (result %d)", path, result);
    // Only a bound program depends on the digest; a log must not change what an install does.
    return bound ? result : ResultOk;
  }
  LogLine("payload %s opened, SHA-256 %s", path, computed);
  if (bound && !SameDigest(computed, digest)) {
    LogLine("payload refused: this installer is bound to SHA-256 %s", digest);
    return ResultFailed;
  }
  return ResultOk;
}

}  // namespace ORV2
