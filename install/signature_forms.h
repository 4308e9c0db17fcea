// The key and signature forms of signed release metadata, beside the raw
// forms install/signature.h verifies:
// - a public key as PEM text of its SubjectPublicKeyInfo (RFC 5480: the
//   id-ecPublicKey algorithm on the P-256 curve, the uncompressed point),
//   the form other tools write and read;
// - a signature as the DER ECDSA-Sig-Value (SEQUENCE of the INTEGERs r and
//   s), the form OpenSSL and most signers give; CNG verifies only r || s, so
//   the conversion lives here, in portable code, for both builds.
// Both readers are strict: one encoding per value, nothing after it.
#ifndef ORVA_INSTALL_SIGNATURE_FORMS_H_
#define ORVA_INSTALL_SIGNATURE_FORMS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "install/signature.h"

// The longest DER form of a P-256 signature: two 33-byte INTEGERs and the
// headers.
constexpr size_t kMaxDerSignatureSize = 72;

// Reads "-----BEGIN PUBLIC KEY-----", the Base64 of a P-256
// SubjectPublicKeyInfo (line breaks allowed) and "-----END PUBLIC KEY-----",
// with only whitespace around. The point is checked by VerifySignature.
bool ParsePublicKeyPem(std::string_view pem, SPublicKey* key);
// The PEM text of `key`, lines of 64 characters, each ending in LF.
std::string PublicKeyPem(const SPublicKey& key);

// DER to r || s; false unless `der` is exactly one minimal DER encoding with
// r and s positive and below 2^256.
bool SignatureFromDer(const uint8_t* der, size_t count, uint8_t signature[kSignatureSize]);
// r || s to DER; gives the length written to `der` (at most
// kMaxDerSignatureSize).
size_t SignatureToDer(const uint8_t signature[kSignatureSize], uint8_t der[kMaxDerSignatureSize]);

#endif  // ORVA_INSTALL_SIGNATURE_FORMS_H_
