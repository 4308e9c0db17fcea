/*
 * Splits pack list text into elements and their attributes, and escapes names and values when a
 * list is written. NextPackListElement cuts one element from a "<" to its ">".
 * SAttributeTable::Parse then records that element's attribute span as entries whose names, and
 * whose values without a "%", point into the caller's text, so that text must outlive the table.
 * Only values holding a "%" are decoded, into one shared buffer. The numeric getters go through
 * ParseUInt and ParseInt, and the Append functions write the escaped forms the reader reads back.
 */
#include "packlist/pack_list_syntax.h"

#include <cstring>
#include <string>

#include "framework/language.h"

#include "framework/text_encoding.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// ASCII-only case folding; `b` must be NUL-terminated, and a NUL in `b` before `a` ends means `b`
// is shorter, so "nam" against "name" fails at the final check.
bool EqualsNoCase(std::string_view a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == 0 || FoldLower(a[i]) != FoldLower(b[i])) return false;
  }
  return b[i] == 0;
}

// The character an escape stands for, or 0 when `p` (with `left` bytes
// available) does not start one of the five escapes.
char EscapedChar(const char* p, size_t left) {
  // Hex digits match upper-case only, so "%2f" is not an escape and is copied as three literal
  // bytes.
  if (left < 3 || p[0] != '%') return 0;
  if (p[1] == '2') {
    if (p[2] == '2') return '"';
    if (p[2] == '5') return '%';
    if (p[2] == 'F') return '/';
  } else if (p[1] == '3') {
    if (p[2] == 'C') return '<';
    if (p[2] == 'E') return '>';
  }
  return 0;
}

const char kHexDigits[] = "0123456789ABCDEF";

// The high nibble comes first: '"' (0x22) becomes "%22" and byte 0xE9 becomes "%E9".
void AppendHexEscape(std::string* out, unsigned char c) {
  out->push_back('%');
  out->push_back(kHexDigits[c >> 4]);
  out->push_back(kHexDigits[c & 0x0F]);
}

}  // namespace

bool NextPackListElement(const char* from, SPackListElement* element) {
  const char* open = strchr(from, '<');
  if (open == nullptr) return false;
  const char* nameBegin = open + 1;
  // When neither a blank nor ">" follows, strcspn stops at the terminating NUL and the name runs
  // to the end of the text.
  const char* nameEnd = nameBegin + strcspn(nameBegin, " \t\r\n>");
  const char* close = nameEnd + strcspn(nameEnd, ">");
  element->name = std::string_view(nameBegin, static_cast<size_t>(nameEnd - nameBegin));
  element->attributes = nameEnd;
  element->attributesEnd = close;
  // Without a ">", `close` is the terminating NUL, and `end` stays on it so that a scan resumed
  // from `end` finds no further "<".
  element->end = *close == '>' ? close + 1 : close;
  return true;
}

void SAttributeTable::Clear() {
  m_entries.clear();
  m_decoded.clear();
}

// Decoded values are stored as offsets, not pointers, because appending later values may
// reallocate m_decoded.
void SAttributeTable::Parse(const char* p, const char* end) {
  Clear();
  while (p < end) {
    while (p < end && IsBlank(*p)) ++p;
    const char* nameBegin = p;
    while (p < end && *p != '=' && !IsBlank(*p)) ++p;
    std::string_view name(nameBegin, static_cast<size_t>(p - nameBegin));
    if (p < end && *p == '=') {
      ++p;
      // name=value without quotes: the name is dropped and scanning goes
      // on from the value, which then reads as a name of its own.
      if (p >= end || *p != '"') continue;
      const char* valueBegin = p + 1;
      const char* valueEnd =
          static_cast<const char*>(memchr(valueBegin, '"', static_cast<size_t>(end - valueBegin)));
      // An unterminated value drops that attribute and everything after it.
      if (valueEnd == nullptr) break;  // unterminated value ends the text
      size_t length = static_cast<size_t>(valueEnd - valueBegin);
      // A value without "%" needs no decoding, so it stays a view into the text.
      if (memchr(valueBegin, '%', length) == nullptr) {
        m_entries.push_back(Entry{name, valueBegin, 0, length});
      } else {
        size_t offset = m_decoded.size();
        AppendDecodedValue(std::string_view(valueBegin, length), &m_decoded);
        m_entries.push_back(Entry{name, nullptr, offset, m_decoded.size() - offset});
      }
      p = valueEnd + 1;
    } else {
      // An empty name is reached here only when trailing blanks ran to `end`; breaking keeps it
      // from being recorded as a flag.
      if (name.empty()) break;
      m_entries.push_back(Entry{name, nullptr, 0, 0});
    }
  }
}

const SAttributeTable::Entry* SAttributeTable::Find(const char* name) const {
  // From the back, so that a repeated attribute's later value counts.
  for (size_t i = m_entries.size(); i-- > 0;) {
    if (EqualsNoCase(m_entries[i].name, name)) return &m_entries[i];
  }
  return nullptr;
}

std::string_view SAttributeTable::ValueOf(const Entry& entry) const {
  // Flags also have a null `value`, with offset and length 0, which yields an empty view.
  if (entry.value != nullptr) return std::string_view(entry.value, entry.length);
  return std::string_view(m_decoded.data() + entry.offset, entry.length);
}

// The view points into the parsed text or into m_decoded, so it lasts only until the next Parse or
// Clear. `present` tells an absent name from an empty or flag value.
std::string_view SAttributeTable::View(const char* name, bool* present) const {
  const Entry* entry = Find(name);
  if (present != nullptr) *present = entry != nullptr;
  return entry == nullptr ? std::string_view() : ValueOf(*entry);
}

bool SAttributeTable::Get(const char* name, SString* value) const {
  const Entry* entry = Find(name);
  if (entry == nullptr) return false;
  *value = SString::FromView(ValueOf(*entry));
  return true;
}

SString SAttributeTable::Value(const char* name) const {
  SString value;
  Get(name, &value);
  return value;
}

bool SAttributeTable::GetLocalized(const char* name, int language, SString* value) const {
  if (language == kEnglish) return false;
  const size_t length = strlen(name);
  const Entry* found = nullptr;
  bool exact = false;
  for (const Entry& entry : m_entries) {
    // The size test comes before indexing `name[length]` and requires at least one character after
    // the dot. Empty values are skipped, so an empty "name.de" cannot hide "name.de-AT".
    if (entry.name.size() <= length + 1 || entry.name[length] != '.' ||
        !EqualsNoCase(entry.name.substr(0, length), name) ||
        ValueOf(entry).empty()) {
      continue;
    }
    const std::string tag(entry.name.substr(length + 1));
    if (LanguageForTag(tag.c_str()) != language) continue;
    // The language's own tag holds over a regional one; of equals the later.
    const bool same = EqualsNoCase(tag, LanguageTag(language));
    // Once an exact tag is found, only another exact one replaces it. "name.de" then "name.de-AT"
    // keeps "de", and "name.de-AT" then "name.de" switches to "de".
    if (same || !exact) {
      found = &entry;
      exact = same;
    }
  }
  if (found == nullptr) return false;
  *value = SString::FromView(ValueOf(*found));
  return true;
}

SString SAttributeTable::LocalizedAttributes(const char* name) const {
  const size_t length = strlen(name);
  std::string text;
  for (const Entry& entry : m_entries) {
    if (entry.name.size() <= length + 1 || entry.name[length] != '.' ||
        !EqualsNoCase(entry.name.substr(0, length), name) || ValueOf(entry).empty()) {
      continue;
    }
    const std::string attribute(entry.name);
    // Unlike GetLocalized, the tag is only checked as text and is not matched to one language.
    if (!IsLanguageTagText(attribute.c_str() + length + 1)) continue;
    AppendValuedAttribute(&text, attribute.c_str(), SString::FromView(ValueOf(entry)));
  }
  return SString(text.data(), static_cast<int>(text.size()));
}

bool SAttributeTable::GetUInt(const char* name, uint32_t* value) const {
  const Entry* entry = Find(name);
  uint32_t v = 0;
  if (entry == nullptr || !ParseUInt(ValueOf(*entry), &v)) return false;
  *value = v;
  return true;
}

bool SAttributeTable::GetInt(const char* name, int32_t* value) const {
  const Entry* entry = Find(name);
  int32_t v = 0;
  if (entry == nullptr || !ParseInt(ValueOf(*entry), &v)) return false;
  *value = v;
  return true;
}

// The range test applies to the value already wrapped to 32 bits by ParseInt.
bool SAttributeTable::GetInt16(const char* name, int32_t* value) const {
  int32_t v = 0;
  if (!GetInt(name, &v) || v < -32768 || v > 32767) return false;
  *value = v;
  return true;
}

void AppendDecodedValue(std::string_view value, std::string* out) {
  const char* p = value.data();
  const char* end = p + value.size();
  while (p < end) {
    // Decoded output is never rescanned, so "%2522" gives "%" then "22", that is "%22", not '"'.
    char c = EscapedChar(p, static_cast<size_t>(end - p));
    if (c != 0) {
      out->push_back(c);
      p += 3;
    } else {
      out->push_back(*p++);
    }
  }
}

SString DecodeValue(std::string_view value) {
  std::string decoded;
  AppendDecodedValue(value, &decoded);
  return SString::FromView(decoded);
}

void AppendEscapedName(std::string* out, const char* text, int length) {
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '%' || c == '/' || c == '<' || c == '>') {
      AppendHexEscape(out, c);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

void AppendListName(std::string* out, const char* text, int length) {
  int i = 0;
  while (i < length) {
    const auto c = static_cast<unsigned char>(text[i]);
    int sequence = 0;
    // Lead bytes 0xC2–0xDF start two-byte sequences, 0xE0–0xEF three and 0xF0–0xF4 four.
    // Continuation bytes, 0xC0, 0xC1 and 0xF5 up get sequence 0 and are escaped.
    if (c >= 0xC2 && c <= 0xF4) sequence = c >= 0xF0 ? 4 : (c >= 0xE0 ? 3 : 2);
    // A sequence that is cut off or invalid escapes only its lead byte, and the bytes after it are
    // then handled one at a time.
    if (sequence > 0 && i + sequence <= length &&
        IsValidUtf8(std::string_view(text + i, static_cast<size_t>(sequence)))) {
      out->append(text + i, static_cast<size_t>(sequence));
      i += sequence;
      continue;
    }
    AppendEscapedName(out, text + i, 1);
    ++i;
  }
}

SString EscapeName(const SString& name) {
  std::string out;
  AppendEscapedName(&out, name.c_str(), name.GetLength());
  return SString::FromView(out);
}

void AppendEscapedValue(std::string* out, const char* text, int length) {
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // '<' and '/' are left as they are, because within a value only '"' ends it, '>' ends the
    // element and '%' starts an escape.
    if (c == '"' || c == '%' || c == '>') {
      AppendHexEscape(out, c);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

void AppendValuedAttribute(std::string* out, const char* name, const SString& value) {
  out->push_back(' ');
  out->append(name);
  out->append("=\"");
  AppendEscapedValue(out, value.c_str(), value.GetLength());
  out->push_back('"');
}

namespace {

// Non-digits are skipped but still fail the parse, so "1x2" yields 12 with false, and empty text
// yields 0 with false. Unsigned arithmetic wraps modulo 2^32.
bool ParseDigits(const char* p, const char* end, uint32_t* value) {
  bool ok = p < end;
  uint32_t v = 0;
  for (; p < end; ++p) {
    if (*p >= '0' && *p <= '9') {
      v = v * 10u + static_cast<uint32_t>(*p - '0');
    } else {
      ok = false;
    }
  }
  *value = v;
  return ok;
}

}  // namespace

bool ParseUInt(std::string_view text, uint32_t* value) {
  const char* p = text.data();
  const char* end = p + text.size();
  // Only one sign is taken, so "++1" fails on the second '+'.
  if (p < end && *p == '+') ++p;
  return ParseDigits(p, end, value);
}

bool ParseInt(std::string_view text, int32_t* value) {
  const char* p = text.data();
  const char* end = p + text.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  uint32_t v = 0;
  bool ok = ParseDigits(p, end, &v);
  // Negating in unsigned arithmetic avoids signed overflow: "-2147483648" gives 2147483648, then
  // 0x80000000, read back as -2147483648.
  if (negative) v = 0u - v;
  *value = static_cast<int32_t>(v);
  return ok;
}
