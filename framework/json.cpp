/*
 * Reads JSON text into an SJsonValue tree and writes such a tree back out. ParseJson checks the
 * input size, then SJsonReader makes one pass with a byte cursor, recursing once per array or
 * object and counting depth; it records only the first fault and the offset where it happened.
 * SJsonValue keeps an object's members sorted by name, so Find and Set can binary-search them;
 * ObjectOf sorts once. Write walks the tree recursively in one of two modes: canonical, where only
 * quote and backslash are escaped, or strict, where control bytes are escaped as well.
 */
#include "framework/json.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

SJsonValue SJsonValue::Bool(bool value) {
  SJsonValue v;
  v.m_kind = kBool;
  v.m_bool = value;
  return v;
}

SJsonValue SJsonValue::Integer(int64_t value) {
  SJsonValue v;
  v.m_kind = kInteger;
  v.m_integer = value;
  return v;
}

SJsonValue SJsonValue::String(std::string value) {
  SJsonValue v;
  v.m_kind = kString;
  v.m_string = std::move(value);
  return v;
}

SJsonValue SJsonValue::ObjectOf(std::vector<SJsonMember> members) {
  // std::string's ordering compares chars as unsigned bytes, so this gives the byte order the
  // canonical form needs. std::sort is not stable, so the order would be unspecified if two names
  // were equal.
  std::sort(members.begin(), members.end(),
            [](const SJsonMember& a, const SJsonMember& b) { return a.name < b.name; });
  SJsonValue v;
  v.m_kind = kObject;
  v.m_members = std::move(members);
  return v;
}

SJsonValue SJsonValue::Array() {
  SJsonValue v;
  v.m_kind = kArray;
  return v;
}

SJsonValue SJsonValue::Object() {
  SJsonValue v;
  v.m_kind = kObject;
  return v;
}

namespace {

std::vector<SJsonMember>::const_iterator LowerBound(const std::vector<SJsonMember>& members,
                                                    std::string_view name) {
  return std::lower_bound(members.begin(), members.end(), name,
                          [](const SJsonMember& m, std::string_view n) { return m.name < n; });
}

}  // namespace

const SJsonValue* SJsonValue::Find(std::string_view name) const {
  auto at = LowerBound(m_members, name);
  // On a value that is not an object, m_members is empty, so this returns null.
  return at != m_members.end() && at->name == name ? &at->value : nullptr;
}

void SJsonValue::Append(SJsonValue value) {
  // On any other kind the value is dropped and nothing is reported.
  if (m_kind == kArray) m_elements.push_back(std::move(value));
}

void SJsonValue::Set(std::string_view name, SJsonValue value) {
  if (m_kind != kObject) return;
  // The insertion point is the lower bound, so the vector stays sorted. A new name costs a shift
  // of the members after it.
  const size_t index = static_cast<size_t>(LowerBound(m_members, name) - m_members.begin());
  if (index < m_members.size() && m_members[index].name == name) {
    m_members[index].value = std::move(value);
    return;
  }
  m_members.insert(m_members.begin() + static_cast<std::ptrdiff_t>(index),
                   SJsonMember{std::string(name), std::move(value)});
}

namespace {

class SJsonReader {
 public:
  SJsonReader(std::string_view text, int maxDepth) : m_text(text), m_maxDepth(maxDepth) {}

  bool ReadDocument(SJsonValue* value) {
    SkipSpace();
    if (!ReadValue(value, 0)) return false;
    SkipSpace();
    // Any byte left after the value and the trailing whitespace fails with kSyntax at that byte.
    // Example: "1 2" fails at offset 2.
    return m_at == m_text.size() || Fail(SJsonFault::kSyntax);
  }

  const SJsonError& error() const { return m_error; }

 private:
  bool Fail(SJsonFault fault) {
    // Only the first fault is kept. A fault reported from deeper in the recursion is not
    // overwritten as the outer readers return false.
    if (m_error.fault == SJsonFault::kNone) {
      m_error.fault = fault;
      m_error.offset = m_at;
    }
    return false;
  }

  bool AtEnd() const { return m_at >= m_text.size(); }
  // Callers check AtEnd first; nothing here checks the bounds.
  char Peek() const { return m_text[m_at]; }

  void SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++m_at;
  }

  bool ReadWord(std::string_view word) {
    // substr clamps at the end of the text, so a short tail such as "tru" compares unequal and
    // fails at the first letter.
    if (m_text.substr(m_at, word.size()) != word) return Fail(SJsonFault::kSyntax);
    m_at += word.size();
    return true;
  }

  bool ReadValue(SJsonValue* value, int depth) {
    if (AtEnd()) return Fail(SJsonFault::kSyntax);
    switch (Peek()) {
      case '{':
        // Only arrays and objects add a level. Their elements are read at the container's own
        // depth, so the top-level container is depth 1. With a limit of 32, the 33rd nested '['
        // fails with kTooDeep.
        return ReadObject(value, depth + 1);
      case '[':
        return ReadArray(value, depth + 1);
      case '"': {
        std::string text;
        if (!ReadString(&text)) return false;
        *value = SJsonValue::String(std::move(text));
        return true;
      }
      case 't':
        *value = SJsonValue::Bool(true);
        return ReadWord("true");
      case 'f':
        *value = SJsonValue::Bool(false);
        return ReadWord("false");
      case 'n':
        *value = SJsonValue();
        return ReadWord("null");
      default:
        // Every other byte, including one that cannot start a value, goes here; ReadNumber refuses
        // it with kSyntax.
        return ReadNumber(value);
    }
  }

  // Members are gathered in the order read and sorted once at the end: an
  // insertion in sorted place for each would make a large object cost the
  // square of its size.
  bool ReadObject(SJsonValue* value, int depth) {
    if (depth > m_maxDepth) return Fail(SJsonFault::kTooDeep);
    ++m_at;  // '{'
    std::vector<SJsonMember> members;
    std::unordered_set<std::string> names;
    SkipSpace();
    if (!AtEnd() && Peek() == '}') {
      ++m_at;
      *value = SJsonValue::ObjectOf(std::move(members));
      return true;
    }
    for (;;) {
      SkipSpace();
      if (AtEnd() || Peek() != '"') return Fail(SJsonFault::kSyntax);
      const size_t nameAt = m_at;
      std::string name;
      if (!ReadString(&name)) return false;
      if (!names.insert(name).second) {
        // The offset is moved back so the error points at the opening quote of the repeated name.
        m_at = nameAt;
        return Fail(SJsonFault::kDuplicateName);
      }
      SkipSpace();
      if (AtEnd() || Peek() != ':') return Fail(SJsonFault::kSyntax);
      ++m_at;
      SkipSpace();
      SJsonValue member;
      if (!ReadValue(&member, depth)) return false;
      members.push_back(SJsonMember{std::move(name), std::move(member)});
      SkipSpace();
      if (AtEnd()) return Fail(SJsonFault::kSyntax);
      if (Peek() == '}') {
        ++m_at;
        *value = SJsonValue::ObjectOf(std::move(members));
        return true;
      }
      if (Peek() != ',') return Fail(SJsonFault::kSyntax);
      ++m_at;
    }
  }

  bool ReadArray(SJsonValue* value, int depth) {
    if (depth > m_maxDepth) return Fail(SJsonFault::kTooDeep);
    ++m_at;  // '['
    *value = SJsonValue::Array();
    SkipSpace();
    if (!AtEnd() && Peek() == ']') {
      ++m_at;
      return true;
    }
    for (;;) {
      SkipSpace();
      SJsonValue element;
      if (!ReadValue(&element, depth)) return false;
      value->Append(std::move(element));
      SkipSpace();
      if (AtEnd()) return Fail(SJsonFault::kSyntax);
      if (Peek() == ']') {
        ++m_at;
        return true;
      }
      if (Peek() != ',') return Fail(SJsonFault::kSyntax);
      ++m_at;
    }
  }

  bool ReadNumber(SJsonValue* value) {
    const size_t start = m_at;
    bool negative = false;
    if (Peek() == '-') {
      negative = true;
      ++m_at;
    }
    // A lone "-", or a "-" followed by a non-digit, is a syntax fault.
    if (AtEnd() || Peek() < '0' || Peek() > '9') return Fail(SJsonFault::kSyntax);
    if (Peek() == '0' && m_at + 1 < m_text.size() && m_text[m_at + 1] >= '0' &&
        m_text[m_at + 1] <= '9') {
      // A zero followed by another digit is refused. Example: "01" fails at its '0'. A lone "0" or
      // "0," passes.
      return Fail(SJsonFault::kBadNumber);
    }
    // Accumulated as a negative value, whose range is one larger.
    int64_t result = 0;
    constexpr int64_t kMin = INT64_MIN;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
      const int digit = Peek() - '0';
      // Division truncates toward zero. For "9223372036854775809", after 18 digits the result is
      // -922337203685477580, and (kMin+9)/10 is -922337203685477579, so the check fails. With a
      // final 8 the bound is equal, so the number is accepted as kMin.
      if (result < (kMin + digit) / 10) {
        m_at = start;
        return Fail(SJsonFault::kBadNumber);
      }
      result = result * 10 - digit;
      ++m_at;
    }
    if (!AtEnd() && (Peek() == '.' || Peek() == 'e' || Peek() == 'E')) {
      // A fraction or exponent is a number fault. Any other trailing byte, as in "1x", is left for
      // the caller to refuse as syntax.
      return Fail(SJsonFault::kBadNumber);
    }
    if (!negative) {
      // kMin has no positive counterpart. "-9223372036854775808" is accepted, but the same digits
      // without the sign fail here.
      if (result == kMin) {
        m_at = start;
        return Fail(SJsonFault::kBadNumber);
      }
      result = -result;
    }
    *value = SJsonValue::Integer(result);
    return true;
  }

  int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool ReadHex4(uint32_t* unit) {
    // m_at never passes the end of the text, so this subtraction cannot wrap. On failure the
    // cursor has not moved.
    if (m_text.size() - m_at < 4) return Fail(SJsonFault::kBadString);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = HexDigit(m_text[m_at + static_cast<size_t>(i)]);
      if (d < 0) return Fail(SJsonFault::kBadString);
      v = v << 4 | static_cast<uint32_t>(d);
    }
    m_at += 4;
    *unit = v;
    return true;
  }

  static void AppendUtf8(uint32_t code, std::string* out) {
    // Encodes a code point of at most 0x10FFFF, which ReadEscape guarantees, in the shortest UTF-8
    // form.
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xC0 | (code >> 6));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *out += static_cast<char>(0xE0 | (code >> 12));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (code >> 18));
      *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool ReadEscape(std::string* out) {
    if (AtEnd()) return Fail(SJsonFault::kBadString);
    const char c = Peek();
    ++m_at;
    switch (c) {
      case '"': *out += '"'; return true;
      case '\\': *out += '\\'; return true;
      case '/': *out += '/'; return true;
      case 'b': *out += '\b'; return true;
      case 'f': *out += '\f'; return true;
      case 'n': *out += '\n'; return true;
      case 'r': *out += '\r'; return true;
      case 't': *out += '\t'; return true;
      case 'u': break;
      default:
        // Steps back so the fault's offset names the escape letter that was refused.
        --m_at;
        return Fail(SJsonFault::kBadString);
    }
    uint32_t code = 0;
    if (!ReadHex4(&code)) return false;
    // A low surrogate with no high surrogate before it is refused.
    if (code >= 0xDC00 && code <= 0xDFFF) return Fail(SJsonFault::kBadString);
    if (code >= 0xD800 && code <= 0xDBFF) {
      uint32_t low = 0;
      if (m_text.substr(m_at, 2) != "\\u") return Fail(SJsonFault::kBadString);
      m_at += 2;
      if (!ReadHex4(&low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return Fail(SJsonFault::kBadString);
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(code, out);
    return true;
  }

  // One UTF-8 sequence starting at a byte of 0x80 or more: shortest form,
  // no surrogates, nothing beyond U+10FFFF.
  bool CopyUtf8(std::string* out) {
    const auto lead = static_cast<unsigned char>(Peek());
    size_t length = 0;
    uint32_t code = 0;
    // Leads 0xC0 and 0xC1 would only begin overlong two-byte forms. Continuation bytes and 0xF5
    // and above cannot lead at all, so all of these fall to the refusal below.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return Fail(SJsonFault::kBadString);
    }
    if (m_text.size() - m_at < length) return Fail(SJsonFault::kBadString);
    for (size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(m_text[m_at + i]);
      if ((next & 0xC0) != 0x80) return Fail(SJsonFault::kBadString);
      code = code << 6 | (next & 0x3F);
    }
    // Overlong forms are caught after decoding. Example: E0 80 80 decodes to 0, which is below
    // 0x800, so it is refused.
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return Fail(SJsonFault::kBadString);
    }
    // The checked bytes are copied unchanged, not re-encoded.
    out->append(m_text.substr(m_at, length));
    m_at += length;
    return true;
  }

  bool ReadString(std::string* out) {
    ++m_at;  // '"'
    for (;;) {
      if (AtEnd()) return Fail(SJsonFault::kBadString);
      const auto c = static_cast<unsigned char>(Peek());
      if (c == '"') {
        ++m_at;
        return true;
      }
      // Raw bytes below 0x20 are refused; 0x7F passes.
      if (c < 0x20) return Fail(SJsonFault::kBadString);
      if (c == '\\') {
        ++m_at;
        if (!ReadEscape(out)) return false;
      } else if (c >= 0x80) {
        if (!CopyUtf8(out)) return false;
      } else {
        *out += static_cast<char>(c);
        ++m_at;
      }
    }
  }

  std::string_view m_text;
  size_t m_at = 0;
  int m_maxDepth;
  SJsonError m_error;
};

// `strict`: control bytes escaped, as JSON readers require; else only
// quote and backslash, as the canonical form has it.
void WriteString(const std::string& text, bool strict, std::string* out) {
  static const char kDigits[] = "0123456789abcdef";
  *out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // In both modes, bytes of 0x80 or more go through unchanged.
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += c;
    } else if (strict && byte < 0x20) {
      switch (c) {
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        case '\t': *out += "\\t"; break;
        default:
          *out += "\\u00";
          *out += kDigits[byte >> 4];
          *out += kDigits[byte & 15];
      }
    } else {
      *out += c;
    }
  }
  *out += '"';
}

void Write(const SJsonValue& value, bool strict, std::string* out) {
  switch (value.kind()) {
    case SJsonValue::kNull:
      *out += "null";
      return;
    case SJsonValue::kBool:
      *out += value.AsBool() ? "true" : "false";
      return;
    case SJsonValue::kInteger:
      *out += std::to_string(value.AsInteger());
      return;
    case SJsonValue::kString:
      WriteString(value.AsString(), strict, out);
      return;
    case SJsonValue::kArray: {
      *out += '[';
      bool first = true;
      for (const SJsonValue& element : value.Elements()) {
        if (!first) *out += ',';
        first = false;
        Write(element, strict, out);
      }
      *out += ']';
      return;
    }
    case SJsonValue::kObject: {
      // Members are kept sorted by their bytes, the order the form asks for.
      *out += '{';
      bool first = true;
      for (const SJsonMember& member : value.Members()) {
        if (!first) *out += ',';
        first = false;
        WriteString(member.name, strict, out);
        *out += ':';
        Write(member.value, strict, out);
      }
      *out += '}';
      return;
    }
  }
}

}  // namespace

bool ParseJson(std::string_view text, SJsonValue* value, SJsonError* error, size_t maxBytes,
               int maxDepth) {
  // The size is checked before any parsing. The reported offset is the limit itself.
  if (text.size() > maxBytes) {
    if (error != nullptr) *error = SJsonError{SJsonFault::kTooLong, maxBytes};
    return false;
  }
  SJsonReader reader(text, maxDepth);
  SJsonValue result;
  const bool ok = reader.ReadDocument(&result);
  // On success any earlier error is cleared. On failure `value` keeps what it held before the
  // call.
  if (error != nullptr) *error = ok ? SJsonError{} : reader.error();
  if (ok) *value = std::move(result);
  return ok;
}

std::string CanonicalJson(const SJsonValue& value) {
  std::string out;
  // Control bytes stay raw, so ParseJson refuses this output whenever a string holds one.
  Write(value, false, &out);
  return out;
}

std::string JsonText(const SJsonValue& value) {
  std::string out;
  // Strict mode escapes control bytes, so ParseJson reads this output back as the same tree.
  Write(value, true, &out);
  return out;
}
