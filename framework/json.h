// JSON: a bounded reader into a value tree, and the canonical writer that
// signed release metadata is signed over.
//
// Our own rather than a library's, for three reasons: product code throws no
// exceptions, and the JSON libraries at hand report errors by throwing; the
// Windows installer stays one small file with no extra library; and the
// signatures cover a canonical form that general writers do not produce.
//
// The reader takes RFC 8259 JSON with these limits, each a refusal with the
// first error and its byte offset:
// - at most `maxBytes` of input and `maxDepth` nested arrays and objects;
// - numbers are integers only (no fraction, no exponent), in int64_t range;
//   release metadata holds no others, and the canonical form has none;
// - strings must be valid UTF-8 (escapes included: a lone surrogate is
//   refused), with no raw control bytes;
// - a name given twice in one object is refused: two readers could take
//   different ones, and a signature must cover exactly what is used.
//
// The canonical form is OLPC canonical JSON as signed metadata uses it:
// object members sorted by the bytes of their names, no whitespace, strings
// with only `\` and `"` escaped (every other byte as it is), integers in
// decimal, `true`, `false`, `null`.
#ifndef ORVA_FRAMEWORK_JSON_H_
#define ORVA_FRAMEWORK_JSON_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SJsonMember;

class SJsonValue {
 public:
  enum Kind { kNull, kBool, kInteger, kString, kArray, kObject };

  SJsonValue() = default;
  static SJsonValue Bool(bool value);
  static SJsonValue Integer(int64_t value);
  static SJsonValue String(std::string value);
  static SJsonValue Array();
  static SJsonValue Object();
  // An object of `members`, whose names must differ (the reader sees to
  // it); they are sorted here.
  static SJsonValue ObjectOf(std::vector<SJsonMember> members);

  Kind kind() const { return m_kind; }
  bool IsNull() const { return m_kind == kNull; }
  bool IsBool() const { return m_kind == kBool; }
  bool IsInteger() const { return m_kind == kInteger; }
  bool IsString() const { return m_kind == kString; }
  bool IsArray() const { return m_kind == kArray; }
  bool IsObject() const { return m_kind == kObject; }

  bool AsBool() const { return m_bool; }
  int64_t AsInteger() const { return m_integer; }
  const std::string& AsString() const { return m_string; }
  // The elements of an array (empty for any other kind).
  const std::vector<SJsonValue>& Elements() const { return m_elements; }
  // The members of an object, sorted by name (empty for any other kind).
  const std::vector<SJsonMember>& Members() const { return m_members; }

  // The member named `name` of an object, or null.
  const SJsonValue* Find(std::string_view name) const;
  // Adds an element to an array.
  void Append(SJsonValue value);
  // Sets member `name` of an object, replacing one of that name.
  void Set(std::string_view name, SJsonValue value);

 private:
  Kind m_kind = kNull;
  bool m_bool = false;
  int64_t m_integer = 0;
  std::string m_string;
  std::vector<SJsonValue> m_elements;
  std::vector<SJsonMember> m_members;
};

struct SJsonMember {
  std::string name;
  SJsonValue value;
};

constexpr size_t kJsonDefaultMaxBytes = 16u << 20;
constexpr int kJsonDefaultMaxDepth = 32;

// Why reading stopped; the caller words it for its reader.
enum class SJsonFault {
  kNone,
  kTooLong,
  kTooDeep,
  kSyntax,          // a character where none of its kind may stand
  kBadNumber,       // a leading zero, a fraction or exponent, out of range
  kBadString,       // unfinished, a control byte, a bad escape, not UTF-8
  kDuplicateName,   // a member name given twice in one object
};

struct SJsonError {
  SJsonFault fault = SJsonFault::kNone;
  size_t offset = 0;  // the byte where reading stopped
};

// Reads `text` as one JSON value (whitespace around it allowed). False,
// with `error` filled when given, on anything the rules above refuse.
bool ParseJson(std::string_view text, SJsonValue* value, SJsonError* error = nullptr,
               size_t maxBytes = kJsonDefaultMaxBytes, int maxDepth = kJsonDefaultMaxDepth);

// The canonical form of `value`. It keeps control bytes in strings raw,
// which JSON readers (ours too) refuse: it is what signatures cover, not
// what files hold.
std::string CanonicalJson(const SJsonValue& value);
// `value` as a file holds it: the canonical form, but with control bytes
// in strings escaped (\n, \r, \t, \u00XX), so any JSON reader takes it.
std::string JsonText(const SJsonValue& value);

#endif  // ORVA_FRAMEWORK_JSON_H_
