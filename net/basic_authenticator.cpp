/*
 * Builds an HTTP Basic credentials header line. The user, a colon and the password are joined in
 * an SSecretBytes buffer, then Base64-encoded after a header name chosen by m_proxy. Base64Write
 * writes exactly Base64Length bytes, so each caller sizes the output before calling it.
 */
#include "net/basic_authenticator.h"

#include <cstdint>
#include <cstring>

namespace {

// Each started group of 3 input bytes becomes 4 characters: 5 bytes give (5+2)/3*4 = 8, and 0
// bytes give 0.
size_t Base64Length(size_t count) { return (count + 2) / 3 * 4; }

// Writes the Base64 form of `count` bytes to `out` (Base64Length bytes).
void Base64Write(const char* bytes, size_t count, char* out) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0;
  // Each full group of 3 bytes packs into 24 bits, which are read as four 6-bit alphabet indices.
  for (; i + 3 <= count; i += 3) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  // For example, 4 bytes run the loop once, leave i = 3 and one byte, and give 2 characters plus
  // "==" for 8 in all.
  if (count - i == 1) {
    uint32_t v = in[i] << 16;
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = '=';
    *out++ = '=';
  } else if (count - i == 2) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = '=';
  }
}

}  // namespace

std::string Base64Encode(const char* bytes, size_t count) {
  std::string out(Base64Length(count), '\0');
  Base64Write(bytes, count, out.data());
  return out;
}

void Base64Append(const char* bytes, size_t count, SSecretBytes* out) {
  size_t at = out->size();
  // The buffer is grown first because Base64Write writes in place at offset `at`, after the
  // existing contents.
  out->resize(at + Base64Length(count));
  Base64Write(bytes, count, out->data() + at);
}

void SBasicAuthenticator::AppendHeaderLine(const SString& user, const SString& password, SSecretBytes* out) const {
  SSecretBytes credentials;
  // Reserves the exact joined length: user, one colon and password.
  credentials.reserve(static_cast<size_t>(user.GetLength()) + 1 + static_cast<size_t>(password.GetLength()));
  AppendSecret(&credentials, user.c_str(), static_cast<size_t>(user.GetLength()));
  credentials.push_back(':');
  AppendSecret(&credentials, password.c_str(), static_cast<size_t>(password.GetLength()));
  const char* name = m_proxy ? "Proxy-Authorization: Basic " : "Authorization: Basic ";
  AppendSecret(out, name, std::strlen(name));
  Base64Append(credentials.data(), credentials.size(), out);
}
