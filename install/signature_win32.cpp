// SHA-256 and ECDSA P-256 verification over the system's CNG (bcrypt.dll),
// so that the installer stays one file.
#include "install/signature.h"

#include <windows.h>

#include <bcrypt.h>

#include <new>
#include <vector>

namespace {

// NTSTATUS success and informational codes are non-negative; warnings and errors set the top bit
// and so count as failure.
bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

// Holds the SHA-256 provider, opened once and kept across Init calls, and the current hash with
// the buffer CNG uses as its memory. ~State's body destroys the hash before the vector is freed,
// so the buffer outlives the handle.
struct SSha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;  // the hash's working memory, which CNG asks the caller for

  void CloseHash() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    hash = nullptr;
  }
  ~State() {
    CloseHash();
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

SSha256::SSha256() = default;
SSha256::~SSha256() = default;

bool SSha256::Init() {
  // With nothrow, a failed allocation makes Init return false, and m_ok stays false so Update and
  // Final fail too.
  if (!m_state) m_state.reset(new (std::nothrow) State);
  m_ok = false;
  if (!m_state) return false;
  // Drops any hash left unfinished, so Init always starts a new one.
  m_state->CloseHash();
  if (m_state->algorithm == nullptr &&
      !Succeeded(BCryptOpenAlgorithmProvider(&m_state->algorithm, BCRYPT_SHA256_ALGORITHM,
                                             nullptr, 0))) {
    m_state->algorithm = nullptr;
    return false;
  }
  DWORD objectLength = 0;
  ULONG written = 0;
  // An object length of zero or above 1 MiB is refused rather than allocated.
  if (!Succeeded(BCryptGetProperty(m_state->algorithm, BCRYPT_OBJECT_LENGTH,
                                   reinterpret_cast<PUCHAR>(&objectLength), sizeof(objectLength),
                                   &written, 0)) ||
      objectLength == 0 || objectLength > (1u << 20)) {
    return false;
  }
  m_state->object.assign(objectLength, 0);
  if (!Succeeded(BCryptCreateHash(m_state->algorithm, &m_state->hash, m_state->object.data(),
                                  objectLength, nullptr, 0, 0))) {
    m_state->hash = nullptr;
    return false;
  }
  m_ok = true;
  return true;
}

bool SSha256::Update(const void* bytes, size_t count) {
  const UCHAR* at = static_cast<const UCHAR*>(bytes);
  // CNG takes a ULONG count: larger inputs go in pieces.
  while (m_ok && count > 0) {
    // Pieces of at most 2^30 bytes fit a ULONG; a failed piece ends the loop and leaves m_ok false
    // until the next Init.
    const ULONG piece = count > 0x40000000u ? 0x40000000u : static_cast<ULONG>(count);
    m_ok = Succeeded(BCryptHashData(m_state->hash, const_cast<PUCHAR>(at), piece, 0));
    at += piece;
    count -= piece;
  }
  return m_ok;
}

bool SSha256::Final(uint8_t digest[kSha256Size]) {
  // The digest is written only while the hash is still good; either way the hash is closed.
  const bool done =
      m_ok && Succeeded(BCryptFinishHash(m_state->hash, digest, kSha256Size, 0));
  m_ok = false;  // Init starts again
  if (m_state) m_state->CloseHash();
  return done;
}

// Hashes the message, imports the key as a public blob and checks the 64-byte r || s against the
// digest. It opens and closes its own provider on each call, and any failure leaves the result
// false.
bool VerifySignature(const SPublicKey& key, const uint8_t* message, size_t count,
                     const uint8_t signature[kSignatureSize]) {
  uint8_t digest[kSha256Size];
  if (!Sha256(message, count, digest)) return false;

  // BCRYPT_ECCPUBLIC_BLOB: the header, then X and Y.
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + kPublicKeyPointSize);
  BCRYPT_ECCKEY_BLOB header;
  header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  // Bytes per coordinate: X and Y are 32 each.
  header.cbKey = 32;
  memcpy(blob.data(), &header, sizeof(header));
  memcpy(blob.data() + sizeof(header), key.point, kPublicKeyPointSize);

  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE publicKey = nullptr;
  bool valid = false;
  if (Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
    // Importing refuses a point that is not on the curve.
    if (Succeeded(BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &publicKey,
                                      blob.data(), static_cast<ULONG>(blob.size()), 0))) {
      // Only an exact success status counts as a valid signature.
      valid = BCryptVerifySignature(publicKey, nullptr, digest, kSha256Size,
                                    const_cast<PUCHAR>(signature), kSignatureSize, 0) == 0;
      BCryptDestroyKey(publicKey);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  return valid;
}
