// The lexical layer of pack list text, shared by the reader and by the
// application's scan of product-level elements.
//
// Pack list text looks like markup but is scanned simply: an element runs
// from a "<" to the next ">"; its name ends at the first blank, tab, CR, LF
// or ">"; its attributes are name="value" pairs or bare flag names. Values
// carry five escapes (%22 %25 %2F %3C %3E for " % / < >); nothing else is
// decoded.
#ifndef ORVA_PACKLIST_PACK_LIST_SYNTAX_H_
#define ORVA_PACKLIST_PACK_LIST_SYNTAX_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/sstring.h"

// One element as found in the text. All pointers point into the text.
struct SPackListElement {
  std::string_view name;        // after "<", up to " \t\r\n>" or the end
  const char* attributes;       // the attribute text ...
  const char* attributesEnd;    // ... up to the ">" or the end of the text
  const char* end;              // just after the ">", or the end of the text
};

// Finds the first "<" at or after `from` in the NUL-terminated text and
// splits that element. False when no "<" remains.
bool NextPackListElement(const char* from, SPackListElement* element);

// The attributes of one element. Lookups compare names case-insensitively;
// when a name occurs twice the later value counts. A flag attribute (no
// "=") has an empty value.
class SAttributeTable {
 public:
  // Replaces the content with the attributes of [begin, end).
  void Parse(const char* begin, const char* end);
  void Clear();

  bool Has(const char* name) const { return Find(name) != nullptr; }
  // The decoded value; false (and `value` untouched) when absent.
  bool Get(const char* name, SString* value) const;
  // The decoded value, empty when absent.
  SString Value(const char* name) const;
  std::string_view View(const char* name, bool* present = nullptr) const;

  // Numbers read as SString::ToUInt / ToInt read them; false when absent or
  // unreadable (then `value` is untouched).
  bool GetUInt(const char* name, uint32_t* value) const;
  bool GetInt(const char* name, int32_t* value) const;
  // A signed number that must lie in -32768 ... 32767.
  bool GetInt16(const char* name, int32_t* value) const;

  // The value of `name` in `language` (framework/language.h): an attribute
  // "NAME.TAG" whose tag names that language ("name.de", "name.pt-BR";
  // "name.de-AT" counts for German too, but "name.de" comes first). False
  // when there is none, when it is empty, or for English, which is the
  // plain attribute's.
  bool GetLocalized(const char* name, int language, SString* value) const;
  // Every "NAME.TAG" attribute of `name` whose tag is written as a language
  // tag and whose value is not empty, each as a blank and NAME.TAG="VALUE"
  // (escaped as AppendValuedAttribute escapes it), in the order read: the
  // names in every language, for writing the element again.
  SString LocalizedAttributes(const char* name) const;

 private:
  struct Entry {
    std::string_view name;
    // Undecoded values point into the text; decoded ones into m_decoded.
    const char* value;  // nullptr while the value lives in m_decoded
    size_t offset;
    size_t length;
  };
  const Entry* Find(const char* name) const;
  std::string_view ValueOf(const Entry& entry) const;

  std::vector<Entry> m_entries;
  std::string m_decoded;
};

// Appends `value` with the five escapes decoded, left to right in one pass.
void AppendDecodedValue(std::string_view value, std::string* out);
SString DecodeValue(std::string_view value);

// Escapes a name for writing: bytes below 0x20, from 0x7F up, and the
// characters " % / < > become "%" and two upper-case hex digits.
void AppendEscapedName(std::string* out, const char* text, int length);
SString EscapeName(const SString& name);

// A name as list text holds it: as AppendEscapedName, except that each
// well-formed UTF-8 sequence of two to four bytes is copied as it is. The
// reader decodes only five escapes, so an escaped letter would come back as
// its escape text; lists declare UTF-8 (framework/text_encoding.h) and carry
// such names as they are. Bytes that are not UTF-8 stay escaped as before.
// Path keys keep EscapeName, the form the package server indexes.
void AppendListName(std::string* out, const char* text, int length);

// The same for a value the reader decodes back exactly: only " % and >
// (the characters that would end the value, the element, or start an
// escape) are escaped.
void AppendEscapedValue(std::string* out, const char* text, int length);
// A blank and name="VALUE", the value escaped as AppendEscapedValue does.
void AppendValuedAttribute(std::string* out, const char* name, const SString& value);

// Number reading with the semantics of SString::ToUInt / ToInt: an optional
// sign, then digits only, wrapping modulo 2^32. False when empty or when a
// non-digit occurs; `value` receives the digits' value in any case.
bool ParseUInt(std::string_view text, uint32_t* value);
bool ParseInt(std::string_view text, int32_t* value);

#endif  // ORVA_PACKLIST_PACK_LIST_SYNTAX_H_
