#include "net/basic_authenticator.h"

#include <algorithm>
#include <cstdint>

std::string Base64Encode(const char* bytes, size_t count) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((count + 2) / 3 * 4);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (count - i == 1) {
    uint32_t v = in[i] << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (count - i == 2) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string SBasicAuthenticator::HeaderLine(const SString& user, const SString& password) const {
  std::string credentials(user.c_str(), user.GetLength());
  credentials += ':';
  credentials.append(password.c_str(), password.GetLength());
  std::string line = m_proxy ? "Proxy-Authorization:" : "Authorization:";
  line += " Basic ";
  line += Base64Encode(credentials.data(), credentials.size());
  // The plain credentials do not outlive the header they went into.
  std::fill(credentials.begin(), credentials.end(), '\0');
  return line;
}
