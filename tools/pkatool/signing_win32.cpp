// This build makes no keys or signatures: publishers sign on Linux.
#include "tools/pkatool/signing.h"

namespace pkatool {

bool SigningAvailable() { return false; }

bool GenerateKeyPair(std::string*, SPublicKey*) { return false; }

bool SignMessage(const std::string&, const uint8_t*, size_t, uint8_t[kSignatureSize],
                 SPublicKey*) {
  return false;
}

}  // namespace pkatool
