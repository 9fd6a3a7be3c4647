// The cryptographic service's hashing calls over OpenSSL's libcrypto: a provider is a token with
// nothing behind it, a hash is one EVP digest context with its value once read. Only SHA-256 is offered, which is all the
// installer asks for.
#include <openssl/evp.h>

#include <cstring>
#include <new>

#include "platform/WinApi.h"

namespace {

// Any non-zero value stands for the one provider there is.
constexpr HCRYPTPROV kProvider = 1;

constexpr DWORD kSize = 32;

// A hash: its digest context, and its value once read.
struct HashState {
  EVP_MD_CTX* context;
  bool finished;
  BYTE value[EVP_MAX_MD_SIZE];
};

HashState* StateOf(HCRYPTHASH hash) { return reinterpret_cast<HashState*>(hash); }

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR, LPCSTR, DWORD type, DWORD flags) {
  if (provider == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (type != PROV_RSA_AES) return Fail(NTE_BAD_TYPE);
  // Keys are never stored here: only the context without a key container.
  if ((flags & ~CRYPT_VERIFYCONTEXT) != 0) return Fail(NTE_BAD_FLAGS);
  *provider = kProvider;
  return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags) {
  if (provider != kProvider) return Fail(ERROR_INVALID_HANDLE);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  return TRUE;
}

BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash) {
  if (hash == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (provider != kProvider) return Fail(ERROR_INVALID_HANDLE);
  if (algorithm != CALG_SHA_256) return Fail(NTE_BAD_ALGID);
  if (key != 0 || flags != 0) return Fail(NTE_BAD_FLAGS);
  HashState* state = new (std::nothrow) HashState{EVP_MD_CTX_new(), false, {}};
  if (state == nullptr || state->context == nullptr) {
    if (state != nullptr) delete state;
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(state->context);
    delete state;
    return Fail(NTE_BAD_ALGID);
  }
  *hash = reinterpret_cast<HCRYPTHASH>(state);
  return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags) {
  if (hash == 0) return Fail(ERROR_INVALID_HANDLE);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  if (data == nullptr && length != 0) return Fail(ERROR_INVALID_PARAMETER);
  HashState* state = StateOf(hash);
  // Once the value was read, the hash takes no more data, as Windows' does.
  if (state->finished) return Fail(NTE_BAD_HASH);
  if (EVP_DigestUpdate(state->context, data, length) != 1) return Fail(NTE_BAD_HASH);
  return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD parameter, BYTE* data, DWORD* length, DWORD flags) {
  if (hash == 0) return Fail(ERROR_INVALID_HANDLE);
  if (length == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  BYTE bytes[kSize];
  if (parameter == HP_HASHSIZE) {
    const DWORD size = kSize;
    std::memcpy(bytes, &size, sizeof size);
  } else if (parameter == HP_HASHVAL) {
    // The value is final once read; later reads give it again.
    HashState* state = StateOf(hash);
    if (!state->finished) {
      unsigned int written = 0;
      if (EVP_DigestFinal_ex(state->context, state->value, &written) != 1 || written != kSize) {
        return Fail(NTE_BAD_HASH);
      }
      state->finished = true;
    }
    std::memcpy(bytes, state->value, kSize);
  } else {
    return Fail(NTE_BAD_TYPE);
  }
  const DWORD wanted = parameter == HP_HASHSIZE ? static_cast<DWORD>(sizeof(DWORD)) : kSize;
  if (data == nullptr) {
    *length = wanted;
    return TRUE;
  }
  if (*length < wanted) {
    *length = wanted;
    return Fail(ERROR_MORE_DATA);
  }
  std::memcpy(data, bytes, wanted);
  *length = wanted;
  return TRUE;
}

BOOL CryptDestroyHash(HCRYPTHASH hash) {
  if (hash == 0) return Fail(ERROR_INVALID_HANDLE);
  HashState* state = StateOf(hash);
  EVP_MD_CTX_free(state->context);
  delete state;
  return TRUE;
}
