// SString: the one text type of the framework and the installer.
//
// A reference-counted, copy-on-write string of 8-bit ANSI characters. An
// SString is a single pointer to its characters; a header in the same heap
// block, just before them, holds the reference count, the length and the
// capacity. Texts are at most kMaxLength characters: every operation that
// would build a longer text truncates it. Positions and lengths are signed and
// at most 32766; -1 marks a missing position.
//
// No operation fails loudly: when memory cannot be had, constructors leave
// the empty string, in-place operations leave the text unchanged, and the
// operations that report success return false.
//
// Reference counts are plain integers: a string and all strings sharing its
// block belong to one thread at a time. Text handed to another thread must be
// a string of its own (see Detach()).
#ifndef ORVA_FRAMEWORK_SSTRING_H_
#define ORVA_FRAMEWORK_SSTRING_H_

#include <cstdarg>
#include <cstdint>
#include <string_view>

class SString {
 public:
  static constexpr int kMaxLength = 32766;

  SString();
  SString(const char* text);  // NOLINT: implicit on purpose, like a C string.
  SString(const char* bytes, int length);
  SString(char c, int count);
  // The bytes of `text`, cut at kMaxLength characters. The one way to make
  // an SString from a std::string or a view: their sizes do not fit an int
  // length.
  static SString FromView(std::string_view text);
  // The text of string-table entry `resourceId`; empty when there is none.
  explicit SString(int resourceId);
  SString(const SString& other);
  SString(SString&& other) noexcept;
  ~SString();

  SString& operator=(const SString& other);
  SString& operator=(SString&& other) noexcept;
  SString& operator=(const char* text);
  SString& operator=(char c);
  SString& Assign(const char* bytes, int length);

  // Replaces the content with string-table entry `id`; false (and no change)
  // when the entry does not exist.
  bool LoadFromResource(int id);
  void Empty();

  // Writable characters with room for at least `minCapacity` characters.
  // Returns nullptr when memory cannot be had.
  char* GetBuffer(int minCapacity);
  // Sets the length to `newLength`, or to the NUL-terminated length for -1.
  void ReleaseBuffer(int newLength = -1);
  char* GetBufferSetLength(int length);
  char* LockBuffer();
  void UnlockBuffer();

  int GetLength() const;
  bool IsEmpty() const { return GetLength() == 0; }
  char GetAt(int index) const { return m_chars[index]; }
  char operator[](int index) const { return m_chars[index]; }
  const char* c_str() const { return m_chars; }
  operator const char*() const { return m_chars; }  // NOLINT: implicit on purpose.

  // Concatenation. Results are clamped to kMaxLength characters.
  friend SString operator+(const SString& a, const SString& b);
  friend SString operator+(const SString& a, const char* b);
  friend SString operator+(const char* a, const SString& b);
  friend SString operator+(const SString& a, char b);
  friend SString operator+(char a, const SString& b);
  SString& operator+=(const SString& other);
  SString& operator+=(const char* text);
  SString& operator+=(char c);
  SString& Append(const char* bytes, int length);

  void Insert(int position, char c);
  void Insert(int position, const char* text);
  void Insert(int position, const char* bytes, int length);
  void Splice(int position, int count, const char* text);
  void SetAt(int index, char c);
  void DropLeft(int count);
  void DropRight(int count);
  void Delete(int position, int count = 1);

  // Extraction and search.
  SString Mid(int first, int count) const;
  SString Mid(int first) const;
  SString Left(int count) const;
  int Find(char c) const;
  int ReverseFind(char c) const;
  int Find(const char* text) const;
  int Find(const char* text, bool caseSensitive) const;
  int ReverseFind(const char* text, bool caseSensitive) const;
  bool StartsWith(const char* text, bool caseSensitive = true) const;
  bool EndsWith(const char* text, bool caseSensitive = true) const;
  int Replace(const char* search, const char* replacement);
  void RemoveExtension();

  // Case, trimming, comparison (ASCII letters only).
  void MakeUpper();
  void TrimLeft();
  void TrimRight();
  void Trim() { TrimRight(); TrimLeft(); }
  int Compare(const char* text) const;
  int CompareNoCase(const char* text) const;

  // Numbers.
  static SString FromInt(int32_t value);
  static SString FromUInt(uint32_t value);
  bool ToInt(int32_t* value) const;
  bool ToUInt(uint32_t* value) const;
  bool ToDouble(double* value) const;
  bool HexToUShort(uint16_t* value) const;

  // Messages.
  // printf-style formatting, replacing the content; at most 511 characters.
  void Format(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  void FormatV(const char* format, va_list args);
  static SString Substitute(const SString& tmpl, const SString& a1);
  static SString Substitute(const SString& tmpl, const SString& a1, const SString& a2);
  static SString Substitute(const SString& tmpl, const SString& a1, const SString& a2,
                            const SString& a3);
  static SString Substitute(const SString& tmpl, const SString& a1, const SString& a2,
                            const SString& a3, const SString& a4);
  static SString Substitute(const SString& tmpl, const SString& a1, const SString& a2,
                            const SString& a3, const SString& a4, const SString& a5);

  // A copy that shares no block with this one: for handing text to another
  // thread.
  SString Detach() const { return SString(m_chars, GetLength()); }

  // Introspection used by tests of the sharing rules.
  int RefCount() const;
  int Capacity() const;
  bool SharesBlockWith(const SString& other) const { return m_chars == other.m_chars; }

 private:
  struct Header;
  Header* header() const;
  static char* EmptyChars();
  static char* AllocBlock(int capacity);  // nullptr when memory cannot be had
  void Release();                         // drops the reference, points at empty
  bool MakeUnique();                      // copy-on-write
  bool AssignBytes(const char* bytes, int length);
  bool AppendBytes(const char* bytes, int length);
  static SString Concat(const char* a, int alen, const char* b, int blen);
  SString Substitute(const SString* args, int count) const;

  char* m_chars;
};

bool operator==(const SString& a, const SString& b);
bool operator==(const SString& a, const char* b);
bool operator==(const char* a, const SString& b);
bool operator!=(const SString& a, const SString& b);
bool operator!=(const SString& a, const char* b);
bool operator!=(const char* a, const SString& b);
bool operator<(const SString& a, const SString& b);
bool operator<(const SString& a, const char* b);
bool operator<(const char* a, const SString& b);
bool operator>(const SString& a, const SString& b);
bool operator>(const SString& a, const char* b);
bool operator>(const char* a, const SString& b);
bool operator<=(const SString& a, const SString& b);
bool operator<=(const SString& a, const char* b);
bool operator<=(const char* a, const SString& b);
bool operator>=(const SString& a, const SString& b);
bool operator>=(const SString& a, const char* b);
bool operator>=(const char* a, const SString& b);

// Compares two NUL-terminated texts folding ASCII letters to lower case and
// comparing bytes as unsigned ("_" sorts before letters).
int CompareNoCase(const char* a, const char* b);

#endif  // ORVA_FRAMEWORK_SSTRING_H_
