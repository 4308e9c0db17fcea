#include "install/signature_forms.h"

#include <cstring>

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kPemBegin[] = "-----BEGIN PUBLIC KEY-----";
const char kPemEnd[] = "-----END PUBLIC KEY-----";

// SubjectPublicKeyInfo up to the point: SEQUENCE { SEQUENCE { OID
// id-ecPublicKey, OID prime256v1 }, BIT STRING { 0 unused bits, 0x04 } }.
const uint8_t kSpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce,
                               0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                               0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
constexpr size_t kSpkiSize = sizeof(kSpkiPrefix) + kPublicKeyPointSize;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int Base64Value(char c) {
  const char* at = c == '\0' ? nullptr : std::strchr(kBase64Alphabet, c);
  return at == nullptr ? -1 : static_cast<int>(at - kBase64Alphabet);
}

// Strict Base64 with line breaks: padding only at the end, unused bits zero.
bool DecodeBase64(std::string_view text, std::string* out) {
  std::string clean;
  for (char c : text) {
    if (c != '\r' && c != '\n') clean += c;
  }
  if (clean.size() % 4 != 0) return false;
  out->clear();
  for (size_t i = 0; i < clean.size(); i += 4) {
    const bool last = i + 4 == clean.size();
    int pad = 0;
    if (last && clean[i + 3] == '=') pad = clean[i + 2] == '=' ? 2 : 1;
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      const int v = j >= 4 - static_cast<size_t>(pad) ? 0 : Base64Value(clean[i + j]);
      if (v < 0) return false;
      group = group << 6 | static_cast<uint32_t>(v);
    }
    if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0)) return false;
    *out += static_cast<char>(group >> 16);
    if (pad < 2) *out += static_cast<char>(group >> 8);
    if (pad < 1) *out += static_cast<char>(group);
  }
  return true;
}

// One DER INTEGER at `*at`, positive and minimal, into 32 big-endian bytes.
bool ReadDerInteger(const uint8_t* der, size_t count, size_t* at, uint8_t value[32]) {
  if (count - *at < 2 || der[*at] != 0x02) return false;
  size_t length = der[*at + 1];
  size_t start = *at + 2;
  if (length == 0 || length > 33 || count - start < length) return false;
  if (der[start] & 0x80) return false;  // negative
  if (der[start] == 0) {
    // A leading zero only where the next byte's top bit needs it.
    if (length == 1 || !(der[start + 1] & 0x80)) return false;
    ++start;
    --length;
  }
  if (length > 32) return false;
  std::memset(value, 0, 32);
  std::memcpy(value + 32 - length, der + start, length);
  *at = start + length;
  return true;
}

size_t WriteDerInteger(const uint8_t value[32], uint8_t* out) {
  size_t skip = 0;
  while (skip < 31 && value[skip] == 0) ++skip;
  const bool pad = (value[skip] & 0x80) != 0;
  const size_t length = 32 - skip + (pad ? 1 : 0);
  size_t at = 0;
  out[at++] = 0x02;
  out[at++] = static_cast<uint8_t>(length);
  if (pad) out[at++] = 0;
  std::memcpy(out + at, value + skip, 32 - skip);
  return at + 32 - skip;
}

}  // namespace

bool ParsePublicKeyPem(std::string_view pem, SPublicKey* key) {
  while (!pem.empty() && IsSpace(pem.front())) pem.remove_prefix(1);
  while (!pem.empty() && IsSpace(pem.back())) pem.remove_suffix(1);
  const size_t beginLength = sizeof(kPemBegin) - 1;
  const size_t endLength = sizeof(kPemEnd) - 1;
  if (pem.size() < beginLength + endLength || pem.substr(0, beginLength) != kPemBegin ||
      pem.substr(pem.size() - endLength) != kPemEnd) {
    return false;
  }
  std::string_view body = pem.substr(beginLength, pem.size() - beginLength - endLength);
  while (!body.empty() && IsSpace(body.front())) body.remove_prefix(1);
  while (!body.empty() && IsSpace(body.back())) body.remove_suffix(1);
  std::string der;
  if (!DecodeBase64(body, &der) || der.size() != kSpkiSize ||
      std::memcmp(der.data(), kSpkiPrefix, sizeof(kSpkiPrefix)) != 0) {
    return false;
  }
  std::memcpy(key->point, der.data() + sizeof(kSpkiPrefix), kPublicKeyPointSize);
  return true;
}

std::string PublicKeyPem(const SPublicKey& key) {
  uint8_t der[kSpkiSize];
  std::memcpy(der, kSpkiPrefix, sizeof(kSpkiPrefix));
  std::memcpy(der + sizeof(kSpkiPrefix), key.point, kPublicKeyPointSize);
  std::string base64;
  for (size_t i = 0; i < kSpkiSize; i += 3) {
    const size_t left = kSpkiSize - i;
    uint32_t group = static_cast<uint32_t>(der[i]) << 16;
    if (left > 1) group |= static_cast<uint32_t>(der[i + 1]) << 8;
    if (left > 2) group |= der[i + 2];
    base64 += kBase64Alphabet[(group >> 18) & 63];
    base64 += kBase64Alphabet[(group >> 12) & 63];
    base64 += left > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
    base64 += left > 2 ? kBase64Alphabet[group & 63] : '=';
  }
  std::string pem = std::string(kPemBegin) + "\n";
  for (size_t i = 0; i < base64.size(); i += 64) pem += base64.substr(i, 64) + "\n";
  return pem + kPemEnd + "\n";
}

bool SignatureFromDer(const uint8_t* der, size_t count, uint8_t signature[kSignatureSize]) {
  // The whole sequence fits a one-byte length: at most 70 bytes of content.
  if (count < 2 || der[0] != 0x30 || der[1] >= 0x80 || static_cast<size_t>(der[1]) + 2 != count) {
    return false;
  }
  size_t at = 2;
  uint8_t r[32], s[32];
  if (!ReadDerInteger(der, count, &at, r) || !ReadDerInteger(der, count, &at, s) || at != count) {
    return false;
  }
  std::memcpy(signature, r, 32);
  std::memcpy(signature + 32, s, 32);
  return true;
}

size_t SignatureToDer(const uint8_t signature[kSignatureSize], uint8_t der[kMaxDerSignatureSize]) {
  uint8_t body[70];
  size_t length = WriteDerInteger(signature, body);
  length += WriteDerInteger(signature + 32, body + length);
  der[0] = 0x30;
  der[1] = static_cast<uint8_t>(length);
  std::memcpy(der + 2, body, length);
  return length + 2;
}
