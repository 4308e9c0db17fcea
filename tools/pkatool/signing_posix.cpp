// Keys and signatures over OpenSSL's libcrypto.
#include "tools/pkatool/signing.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>

namespace pkatool {
namespace {

// The key's public point, X || Y, when the key is a P-256 key.
bool PublicPointOf(EVP_PKEY* key, SPublicKey* publicKey) {
  char group[64] = {};
  size_t groupLength = 0;
  unsigned char point[1 + kPublicKeyPointSize];
  size_t pointLength = 0;
  if (EVP_PKEY_is_a(key, "EC") != 1 ||
      EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group),
                                     &groupLength) != 1 ||
      std::strcmp(group, "prime256v1") != 0 ||
      EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point),
                                      &pointLength) != 1 ||
      pointLength != sizeof(point) || point[0] != 0x04) {
    return false;
  }
  std::memcpy(publicKey->point, point + 1, kPublicKeyPointSize);
  return true;
}

EVP_PKEY* ReadPrivateKey(const std::string& pem) {
  if (pem.size() > 64 * 1024) return nullptr;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  // A null passphrase callback with an empty passphrase: an encrypted key is
  // refused rather than prompting on the terminal.
  EVP_PKEY* key = bio != nullptr
                      ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(""))
                      : nullptr;
  BIO_free(bio);
  return key;
}

}  // namespace

bool SigningAvailable() { return true; }

bool GenerateKeyPair(std::string* privateKeyPem, SPublicKey* publicKey) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  BIO* bio = key != nullptr ? BIO_new(BIO_s_mem()) : nullptr;
  bool ok = bio != nullptr && PublicPointOf(key, publicKey) &&
            PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (ok) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    ok = length > 0 && data != nullptr;
    if (ok) privateKeyPem->assign(data, static_cast<size_t>(length));
  }
  BIO_free(bio);
  EVP_PKEY_free(key);
  return ok;
}

bool SignMessage(const std::string& privateKeyPem, const uint8_t* message, size_t count,
                 uint8_t signature[kSignatureSize], SPublicKey* publicKey) {
  EVP_PKEY* key = ReadPrivateKey(privateKeyPem);
  if (key == nullptr || !PublicPointOf(key, publicKey)) {
    EVP_PKEY_free(key);
    return false;
  }
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char der[128];  // a P-256 signature's DER form takes at most 72 bytes
  size_t derLength = sizeof(der);
  bool ok = context != nullptr &&
            EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(context, der, &derLength, message, count) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  if (!ok) return false;
  // DER to r || s, each padded to 32 bytes.
  const unsigned char* at = der;
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(derLength));
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  if (sig != nullptr) ECDSA_SIG_get0(sig, &r, &s);
  ok = r != nullptr && s != nullptr && BN_bn2binpad(r, signature, 32) == 32 &&
       BN_bn2binpad(s, signature + 32, 32) == 32;
  ECDSA_SIG_free(sig);
  return ok;
}

}  // namespace pkatool
