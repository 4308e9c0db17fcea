// SHA-256 and ECDSA P-256 verification over OpenSSL's libcrypto.
#include "install/signature.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <new>

struct SSha256::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

SSha256::SSha256() = default;
SSha256::~SSha256() = default;

bool SSha256::Init() {
  if (!m_state) m_state.reset(new (std::nothrow) State);
  m_ok = m_state != nullptr;
  if (m_ok && m_state->context == nullptr) m_state->context = EVP_MD_CTX_new();
  m_ok = m_ok && m_state->context != nullptr &&
         EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) == 1;
  return m_ok;
}

bool SSha256::Update(const void* bytes, size_t count) {
  m_ok = m_ok && (count == 0 || EVP_DigestUpdate(m_state->context, bytes, count) == 1);
  return m_ok;
}

bool SSha256::Final(uint8_t digest[kSha256Size]) {
  unsigned int length = 0;
  const bool done = m_ok && EVP_DigestFinal_ex(m_state->context, digest, &length) == 1 &&
                    length == kSha256Size;
  m_ok = false;  // Init starts again
  return done;
}

namespace {

// The public key as an OpenSSL key: the uncompressed point (0x04, X, Y) on
// the named curve. Importing it checks that the point lies on the curve.
EVP_PKEY* ImportPublicKey(const SPublicKey& key) {
  unsigned char encoded[1 + kPublicKeyPointSize];
  encoded[0] = 0x04;
  for (size_t i = 0; i < kPublicKeyPointSize; ++i) encoded[1 + i] = key.point[i];
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY_CTX* context = nullptr;
  EVP_PKEY* result = nullptr;
  if (builder != nullptr &&
      OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) == 1 &&
      OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, encoded,
                                       sizeof(encoded)) == 1) {
    params = OSSL_PARAM_BLD_to_param(builder);
  }
  if (params != nullptr) context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  if (context != nullptr && EVP_PKEY_fromdata_init(context) == 1 &&
      EVP_PKEY_fromdata(context, &result, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    result = nullptr;
  }
  EVP_PKEY_CTX_free(context);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  return result;
}

// r || s as the DER form OpenSSL verifies; empty on failure. Values of zero
// or beyond the curve's order are left for the verifier to refuse.
int ToDer(const uint8_t signature[kSignatureSize], unsigned char** der) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(signature, 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature + 32, 32, nullptr);
  int length = -1;
  if (sig != nullptr && r != nullptr && s != nullptr && ECDSA_SIG_set0(sig, r, s) == 1) {
    r = s = nullptr;  // owned by sig now
    length = i2d_ECDSA_SIG(sig, der);
  }
  BN_free(r);
  BN_free(s);
  ECDSA_SIG_free(sig);
  return length;
}

}  // namespace

bool VerifySignature(const SPublicKey& key, const uint8_t* message, size_t count,
                     const uint8_t signature[kSignatureSize]) {
  EVP_PKEY* publicKey = ImportPublicKey(key);
  if (publicKey == nullptr) return false;
  unsigned char* der = nullptr;
  const int derLength = ToDer(signature, &der);
  EVP_MD_CTX* context = derLength > 0 ? EVP_MD_CTX_new() : nullptr;
  const bool valid =
      context != nullptr &&
      EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, publicKey) == 1 &&
      EVP_DigestVerify(context, der, static_cast<size_t>(derLength), message, count) == 1;
  EVP_MD_CTX_free(context);
  OPENSSL_free(der);
  EVP_PKEY_free(publicKey);
  return valid;
}
