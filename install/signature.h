// Publisher signatures: SHA-256 and ECDSA P-256 verification.
//
// The cryptography is the system's or a well-kept library's, never our own:
// OpenSSL's libcrypto on Linux (signature_posix.cpp), the system's CNG
// (bcrypt.dll) on Windows (signature_win32.cpp). Both take the same key and
// signature forms, so a signature made on one verifies on the other:
// - a public key is the uncompressed P-256 point, X then Y, 32 bytes each,
//   big-endian; as text, "ecdsa-p256:" and the Base64 of those 64 bytes,
//   which fits on one line and in an attribute value;
// - a signature is ECDSA over the SHA-256 of the message, stored as r then
//   s, 32 bytes each, big-endian (not DER: CNG knows only this form).
#ifndef ORVA_INSTALL_SIGNATURE_H_
#define ORVA_INSTALL_SIGNATURE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/sstring.h"
#include "framework/byte_sink.h"

constexpr size_t kSha256Size = 32;
constexpr size_t kSignatureSize = 64;
constexpr size_t kPublicKeyPointSize = 64;
// What the text form of a public key starts with.
constexpr char kPublicKeyPrefix[] = "ecdsa-p256:";

struct SPublicKey {
  uint8_t point[kPublicKeyPointSize] = {};  // X || Y
};

// A streaming SHA-256. Init starts (again); Update may be called any number
// of times; Final writes the digest. The first failure sticks: every later
// call returns false until Init.
class SSha256 {
 public:
  SSha256();
  ~SSha256();
  SSha256(const SSha256&) = delete;
  SSha256& operator=(const SSha256&) = delete;

  bool Init();
  bool Update(const void* bytes, size_t count);
  bool Final(uint8_t digest[kSha256Size]);

 private:
  struct State;  // the platform's hashing context
  std::unique_ptr<State> m_state;
  bool m_ok = false;
};

// The SHA-256 of `count` bytes at `bytes`.
bool Sha256(const void* bytes, size_t count, uint8_t digest[kSha256Size]);

// Hashes and counts every byte written: the end of an unpacking chain whose
// output is checked against a signed hash and length.
class SSha256Sink : public SByteSink {
 public:
  SSha256Sink() { m_ok = m_hash.Init(); }
  bool Write(const void* bytes, size_t count) override {
    m_count += count;
    m_ok = m_ok && m_hash.Update(bytes, count);
    return m_ok;
  }
  bool Finish(bool ok) override { return ok && m_ok; }
  // The digest of everything written; call once, after the last Write.
  bool Final(uint8_t digest[kSha256Size]) { return m_ok && m_hash.Final(digest); }
  uint64_t ByteCount() const { return m_count; }

 private:
  SSha256 m_hash;
  bool m_ok = false;
  uint64_t m_count = 0;
};

// Reads the text form of a public key. Strict: the prefix, exactly 88
// Base64 characters (64 bytes, "=" padded), nothing before or after. It
// does not check that the point lies on the curve: VerifySignature does.
bool ParsePublicKey(const SString& text, SPublicKey* key);
// The text form of `key`.
SString PublicKeyText(const SPublicKey& key);

// True when `signature` is a valid signature of the `count` bytes at
// `message` by `key`. False for a bad signature, a key that is not a point
// of the curve, or any failure of the crypto library.
bool VerifySignature(const SPublicKey& key, const uint8_t* message, size_t count,
                     const uint8_t signature[kSignatureSize]);

// Lower-case hex of `count` bytes, and its strict reverse (exactly
// 2 * `count` hex digits, either case).
SString HexText(const uint8_t* bytes, size_t count);
bool ParseHex(const char* text, size_t length, uint8_t* bytes, size_t count);

#endif  // ORVA_INSTALL_SIGNATURE_H_
