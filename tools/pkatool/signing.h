// The publisher's side of signatures: making a key pair and signing.
//
// Only the Linux build makes keys and signatures (over OpenSSL's
// libcrypto); the Windows build's pkatool answers that it cannot, while
// verification works on both (install/signature.h). The private key is kept
// as unencrypted PKCS #8 PEM text, which the caller stores in a file only
// its owner may read.
#ifndef ORVA_TOOLS_PKATOOL_SIGNING_H_
#define ORVA_TOOLS_PKATOOL_SIGNING_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "install/signature.h"

namespace pkatool {

// False on a build that cannot make keys or signatures.
bool SigningAvailable();

// A new P-256 key pair: the private key's PEM text and the public key.
bool GenerateKeyPair(std::string* privateKeyPem, SPublicKey* publicKey);

// Signs `count` bytes at `message` with the private key in `privateKeyPem`
// (which must be a P-256 key) and fills `signature` (r || s). Also gives the
// key's public half, so the caller can check what it made.
bool SignMessage(const std::string& privateKeyPem, const uint8_t* message, size_t count,
                 uint8_t signature[kSignatureSize], SPublicKey* publicKey);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_SIGNING_H_
