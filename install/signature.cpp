// The portable part of signatures: the key's text form and hex.
#include "install/signature.h"

#include <cstring>
#include <string>

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  // strchr would find the terminating '\0' as a match, so the zero byte is ruled out first and
  // gives -1 like any other character outside the alphabet.
  const char* at = c == '\0' ? nullptr : std::strchr(kBase64Alphabet, c);
  return at == nullptr ? -1 : static_cast<int>(at - kBase64Alphabet);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 64 bytes are 21 groups of three and one byte: 88 characters, "==" last.
constexpr size_t kKeyBase64Length = 88;

}  // namespace

// Each step runs only if the one before succeeded, so a failure at any step gives false.
bool Sha256(const void* bytes, size_t count, uint8_t digest[kSha256Size]) {
  SSha256 hash;
  return hash.Init() && hash.Update(bytes, count) && hash.Final(digest);
}

// The exact length is checked before anything is read, which keeps every in[] index below within
// the text. `key` is written only on success.
bool ParsePublicKey(const SString& text, SPublicKey* key) {
  const size_t prefixLength = sizeof(kPublicKeyPrefix) - 1;
  const size_t length = static_cast<size_t>(text.GetLength());
  if (length != prefixLength + kKeyBase64Length ||
      std::memcmp(text.c_str(), kPublicKeyPrefix, prefixLength) != 0) {
    return false;
  }
  const char* in = text.c_str() + prefixLength;
  if (in[kKeyBase64Length - 2] != '=' || in[kKeyBase64Length - 1] != '=') return false;
  SPublicKey result;
  size_t out = 0;
  for (size_t i = 0; i < kKeyBase64Length; i += 4) {
    const bool last = i + 4 == kKeyBase64Length;
    int v[4];
    for (int j = 0; j < 4; ++j) {
      // In the last group the two '=' characters count as zero, so only the first two characters
      // carry the byte.
      v[j] = (last && j >= 2) ? 0 : Base64Value(in[i + j]);
      if (v[j] < 0) return false;
    }
    const uint32_t group = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                           (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    if (last) {
      // One byte: the bits below it must be zero, or two texts would
      // name the same key.
      if ((group & 0xFFFF) != 0) return false;
      result.point[out++] = static_cast<uint8_t>(group >> 16);
    } else {
      result.point[out++] = static_cast<uint8_t>(group >> 16);
      result.point[out++] = static_cast<uint8_t>(group >> 8);
      result.point[out++] = static_cast<uint8_t>(group);
    }
  }
  // The loop gives 21 × 3 + 1 bytes.
  if (out != kPublicKeyPointSize) return false;
  *key = result;
  return true;
}

// This is the inverse of ParsePublicKey. Twenty-one full groups give four characters each, and the
// last byte (left == 1) gives two characters and "==".
SString PublicKeyText(const SPublicKey& key) {
  std::string text = kPublicKeyPrefix;
  for (size_t i = 0; i < kPublicKeyPointSize; i += 3) {
    const size_t left = kPublicKeyPointSize - i;
    uint32_t group = static_cast<uint32_t>(key.point[i]) << 16;
    if (left > 1) group |= static_cast<uint32_t>(key.point[i + 1]) << 8;
    if (left > 2) group |= key.point[i + 2];
    text += kBase64Alphabet[(group >> 18) & 63];
    text += kBase64Alphabet[(group >> 12) & 63];
    text += left > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kBase64Alphabet[group & 63] : '=';
  }
  return SString(text.c_str(), static_cast<int>(text.size()));
}

// The output is lowercase, high nibble first, so byte 0x3F becomes "3f".
SString HexText(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return SString(text.c_str(), static_cast<int>(text.size()));
}

// The text must be exactly two digits per byte, in either case. Bytes before a bad digit are
// already written when it returns false.
bool ParseHex(const char* text, size_t length, uint8_t* bytes, size_t count) {
  if (length != count * 2) return false;
  for (size_t i = 0; i < count; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}
