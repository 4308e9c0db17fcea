/*
 * Implements a reference-counted byte string whose characters sit in one malloc block directly
 * after a small Header; m_chars points at the characters and header() steps back from it. Copies
 * share a block and raise its count, and every writer first makes it unshared, either through
 * MakeUnique or by building a fresh block and then calling Release. A negative count marks a
 * locked block, which is copied instead of shared and stays locked when replaced. Every empty
 * string points at the static g_empty text instead of owning a block, which is why most writers
 * test against EmptyChars() before touching a header, and lengths are clamped to kMaxLength
 * throughout.
 */
#include "framework/sstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/string_table.h"

// The header that precedes the characters of every block.
struct SString::Header {
  int32_t refs;      // sharers; negative: locked (or the shared empty block)
  uint16_t length;   // characters in use, without the NUL
  int16_t capacity;  // characters the block can hold, without the NUL
};

namespace {

// The shared empty representation: never freed, never written.
struct EmptyBlock {
  // Repeats Header's three fields in the same order, so header() on g_empty.text reads refs -1,
  // length 0 and capacity 0, and GetLength and Capacity need no special case.
  int32_t refs;
  uint16_t length;
  int16_t capacity;
  char text[4];
};
// All four characters are NUL, so an empty string's c_str() is an empty C text; every writer here
// tests for EmptyChars() before changing a count or length, so this block keeps these values.
EmptyBlock g_empty = {-1, 0, 0, {0, 0, 0, 0}};

// Negative lengths become 0 and anything above kMaxLength is cut to it, e.g. -3 gives 0.
int ClampLength(int length) {
  if (length < 0) return 0;
  return length > SString::kMaxLength ? SString::kMaxLength : length;
}

// A null text counts as empty, and longer texts are cut to kMaxLength, the same limit as every
// stored length.
int TextLength(const char* text) {
  if (text == nullptr) return 0;
  size_t n = strlen(text);
  return n > static_cast<size_t>(SString::kMaxLength) ? SString::kMaxLength : static_cast<int>(n);
}

// ASCII only: bytes outside A–Z (or a–z) pass through unchanged, so accented letters are never
// folded.
char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Compares exactly n bytes, NULs included; without case sensitivity both sides are folded to lower
// case first.
bool RangeEquals(const char* a, const char* b, int n, bool caseSensitive) {
  if (caseSensitive) return memcmp(a, b, static_cast<size_t>(n)) == 0;
  for (int i = 0; i < n; ++i) {
    if (FoldLower(a[i]) != FoldLower(b[i])) return false;
  }
  return true;
}

// Orders by unsigned bytes (memcmp) over the common part, then by length, so a prefix sorts first:
// "ab" against "abc" finds two equal bytes and returns 2 - 3 = -1.
int CompareBytes(const char* a, int alen, const char* b, int blen) {
  int n = alen < blen ? alen : blen;
  int r = memcmp(a, b, static_cast<size_t>(n));
  if (r != 0) return r;
  return alen - blen;
}

}  // namespace

// Walks both texts to the first folded difference or a shared NUL, null counting as empty; bytes
// compare as unsigned char, so "Abc" against "abD" stops at 'c' < 'd' and returns -1.
int CompareNoCase(const char* a, const char* b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(FoldLower(*a));
    unsigned char cb = static_cast<unsigned char>(FoldLower(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

// ---------------------------------------------------------------------------
// Blocks

SString::Header* SString::header() const {
  // The characters always follow the header directly, in a real block and in g_empty alike, so
  // this works without knowing which one it has.
  return reinterpret_cast<Header*>(m_chars - sizeof(Header));
}

char* SString::EmptyChars() { return g_empty.text; }

// Reserves the header, capacity characters and one more byte for the NUL; the block starts with
// refs 1 and length 0, and a failed malloc returns nullptr with nothing allocated.
char* SString::AllocBlock(int capacity) {
  capacity = ClampLength(capacity);
  void* mem = malloc(sizeof(Header) + static_cast<size_t>(capacity) + 1);
  if (mem == nullptr) return nullptr;
  Header* h = static_cast<Header*>(mem);
  h->refs = 1;
  h->length = 0;
  h->capacity = static_cast<int16_t>(capacity);
  char* chars = reinterpret_cast<char*>(h + 1);
  chars[0] = 0;
  return chars;
}

// A locked block (refs -1) drops to -2 and is freed as well, since a lock means a sole owner;
// afterwards the string is empty either way.
void SString::Release() {
  if (m_chars != EmptyChars()) {
    Header* h = header();
    if (--h->refs <= 0) free(h);
  }
  m_chars = EmptyChars();
}

// A count of 1 or less, locked included, already means sole ownership. Otherwise the text is
// copied into a block of exactly its length and this string's share of the old one is given back;
// false only when that copy cannot be allocated, with the string unchanged.
bool SString::MakeUnique() {
  if (m_chars == EmptyChars()) return true;
  Header* h = header();
  if (h->refs <= 1) return true;
  char* fresh = AllocBlock(h->length);
  if (fresh == nullptr) return false;
  // Length + 1 copies the NUL too.
  memcpy(fresh, m_chars, h->length + 1u);
  reinterpret_cast<Header*>(fresh - sizeof(Header))->length = h->length;
  --h->refs;
  m_chars = fresh;
  return true;
}

// Clamps, then writes into the own block when it is unshared and large enough, else builds a fresh
// one. The fresh block is filled before Release, so bytes pointing into the old block are still
// valid while copied; on a failed allocation the string ends empty and false is returned.
bool SString::AssignBytes(const char* bytes, int length) {
  length = ClampLength(length);
  if (bytes == nullptr || length == 0) {
    Empty();
    return true;
  }
  // Read before Release, which would lose the lock along with the block.
  bool locked = m_chars != EmptyChars() && header()->refs < 0;
  bool unshared = m_chars != EmptyChars() && header()->refs <= 1;
  if (unshared && header()->capacity >= length) {
    // memmove because bytes may lie inside this very block, e.g. when assigning a tail of the
    // string to itself.
    memmove(m_chars, bytes, static_cast<size_t>(length));
    m_chars[length] = 0;
    header()->length = static_cast<uint16_t>(length);
    return true;
  }
  char* fresh = AllocBlock(length);
  if (fresh == nullptr) {
    Release();
    return false;
  }
  memcpy(fresh, bytes, static_cast<size_t>(length));
  fresh[length] = 0;
  Header* fh = reinterpret_cast<Header*>(fresh - sizeof(Header));
  fh->length = static_cast<uint16_t>(length);
  Release();
  if (locked) fh->refs = -1;  // a locked string stays locked
  m_chars = fresh;
  return true;
}

// ---------------------------------------------------------------------------
// Construction and assignment

SString::SString() : m_chars(EmptyChars()) {}

SString::SString(const char* text) : m_chars(EmptyChars()) { AssignBytes(text, TextLength(text)); }

// Exactly length bytes are taken, embedded NULs included, after clamping to 0..kMaxLength.
SString::SString(const char* bytes, int length) : m_chars(EmptyChars()) {
  AssignBytes(bytes, length);
}

// The size is clamped while still a size_t, so a view longer than an int can hold never turns into
// a negative count.
SString SString::FromView(std::string_view text) {
  const size_t max = static_cast<size_t>(kMaxLength);
  return SString(text.data(), static_cast<int>(text.size() > max ? max : text.size()));
}

// A failed allocation leaves the string empty; no error is reported.
SString::SString(char c, int count) : m_chars(EmptyChars()) {
  count = ClampLength(count);
  if (count == 0) return;
  char* fresh = AllocBlock(count);
  if (fresh == nullptr) return;
  memset(fresh, c, static_cast<size_t>(count));
  fresh[count] = 0;
  reinterpret_cast<Header*>(fresh - sizeof(Header))->length = static_cast<uint16_t>(count);
  m_chars = fresh;
}

// A resource that yields no characters leaves the string empty.
SString::SString(int resourceId) : m_chars(EmptyChars()) { LoadFromResource(resourceId); }

// Shares the block and raises its count unless the source is locked or empty; a locked source gets
// a private copy, so its holder keeps writing alone.
SString::SString(const SString& other) : m_chars(EmptyChars()) {
  if (other.m_chars != EmptyChars() && other.header()->refs >= 0) {
    m_chars = other.m_chars;
    ++header()->refs;
  } else {
    AssignBytes(other.m_chars, other.GetLength());
  }
}

// Takes the block and leaves the source empty; a locked source is copied instead and keeps its
// block and lock.
SString::SString(SString&& other) noexcept : m_chars(EmptyChars()) {
  if (other.m_chars != EmptyChars() && other.header()->refs >= 0) {
    m_chars = other.m_chars;
    other.m_chars = EmptyChars();
  } else {
    AssignBytes(other.m_chars, other.GetLength());
  }
}

SString::~SString() { Release(); }

SString& SString::operator=(const SString& other) {
  if (m_chars == other.m_chars) return *this;
  // A locked target never adopts a shared block: it receives the bytes through AssignBytes, which
  // keeps it locked.
  bool targetLocked = m_chars != EmptyChars() && header()->refs < 0;
  if (!targetLocked && other.m_chars != EmptyChars() && other.header()->refs >= 0) {
    ++other.header()->refs;
    Release();
    m_chars = other.m_chars;
  } else {
    AssignBytes(other.m_chars, other.GetLength());
  }
  return *this;
}

SString& SString::operator=(SString&& other) noexcept {
  if (m_chars == other.m_chars) return *this;
  bool targetLocked = m_chars != EmptyChars() && header()->refs < 0;
  if (!targetLocked && other.m_chars != EmptyChars() && other.header()->refs >= 0) {
    Release();
    m_chars = other.m_chars;
    other.m_chars = EmptyChars();
  } else {
    AssignBytes(other.m_chars, other.GetLength());
  }
  return *this;
}

SString& SString::operator=(const char* text) {
  // The text may point into this string's own block.
  if (text != nullptr && text >= m_chars && text <= m_chars + GetLength()) {
    SString copy(text);
    return *this = copy;
  }
  AssignBytes(text, TextLength(text));
  return *this;
}

SString& SString::operator=(char c) {
  AssignBytes(&c, 1);
  return *this;
}

SString& SString::Assign(const char* bytes, int length) {
  // Same guard as operator=(const char*), but for a counted range that may hold NULs.
  if (bytes != nullptr && bytes >= m_chars && bytes <= m_chars + GetLength()) {
    SString copy(bytes, length);
    return *this = copy;
  }
  AssignBytes(bytes, length);
  return *this;
}

// The text is read into a 1024-byte local buffer; a result of zero or less leaves the string as it
// was and returns false.
bool SString::LoadFromResource(int id) {
  char buffer[1024];
  int n = LoadResourceString(id, buffer, static_cast<int>(sizeof(buffer)));
  if (n <= 0) return false;
  return AssignBytes(buffer, n);
}

void SString::Empty() {
  // A locked string keeps its block and capacity and only its length becomes 0; any other string
  // drops its share and points at the empty text.
  if (m_chars != EmptyChars() && header()->refs < 0) {
    header()->length = 0;
    m_chars[0] = 0;
    return;
  }
  Release();
}

// ---------------------------------------------------------------------------
// Buffers

char* SString::GetBuffer(int minCapacity) {
  // Returns unshared writable characters with room for at least minCapacity: the current block
  // when it is unshared and large enough, else a fresh block holding a copy of the text. The
  // caller then sets the length with ReleaseBuffer; nullptr means the allocation failed and the
  // string is unchanged.
  minCapacity = ClampLength(minCapacity);
  bool unshared = m_chars != EmptyChars() && header()->refs <= 1;
  if (unshared && header()->capacity >= minCapacity) return m_chars;
  int length = GetLength();
  // E.g. length 10 and minCapacity 4 give capacity 10, so the copied text always fits.
  int capacity = minCapacity > length ? minCapacity : length;
  char* fresh = AllocBlock(capacity);
  if (fresh == nullptr) return nullptr;
  memcpy(fresh, m_chars, static_cast<size_t>(length) + 1);
  Header* fh = reinterpret_cast<Header*>(fresh - sizeof(Header));
  fh->length = static_cast<uint16_t>(length);
  bool locked = m_chars != EmptyChars() && header()->refs < 0;
  Release();
  if (locked) fh->refs = -1;
  m_chars = fresh;
  return m_chars;
}

// A negative newLength means measuring up to the first NUL but no further than the capacity, so a
// buffer filled without a terminator still ends in range; larger lengths are cut to the capacity.
void SString::ReleaseBuffer(int newLength) {
  if (m_chars == EmptyChars() || !MakeUnique()) return;
  Header* h = header();
  if (newLength < 0) {
    size_t n = strnlen(m_chars, static_cast<size_t>(h->capacity));
    newLength = static_cast<int>(n);
  }
  if (newLength > h->capacity) newLength = h->capacity;
  h->length = static_cast<uint16_t>(newLength);
  m_chars[newLength] = 0;
}

// Like GetBuffer, but the length is set at once and a NUL written after it; the characters in
// between keep whatever the block held.
char* SString::GetBufferSetLength(int length) {
  length = ClampLength(length);
  char* chars = GetBuffer(length);
  if (chars == nullptr) return nullptr;
  if (m_chars != EmptyChars()) {
    header()->length = static_cast<uint16_t>(length);
    m_chars[length] = 0;
  }
  return chars;
}

// GetBuffer(0) leaves the block unshared, and refs -1 then makes copies and assignments from it
// copy bytes instead of sharing, so the caller's pointer stays its alone until UnlockBuffer sets
// the count back to 1.
char* SString::LockBuffer() {
  char* chars = GetBuffer(0);
  if (chars == nullptr) return nullptr;
  if (m_chars != EmptyChars()) header()->refs = -1;
  return chars;
}

void SString::UnlockBuffer() {
  if (m_chars != EmptyChars() && header()->refs < 0) header()->refs = 1;
}

int SString::GetLength() const { return header()->length; }

int SString::RefCount() const { return header()->refs; }

int SString::Capacity() const { return header()->capacity; }

// ---------------------------------------------------------------------------
// Concatenation and insertion

SString SString::Concat(const char* a, int alen, const char* b, int blen) {
  // The total never exceeds kMaxLength: a is clamped first and b gets only the room left, e.g.
  // with alen at kMaxLength, blen becomes 0. The result owns a fresh block, and a failed
  // allocation returns an empty string.
  alen = ClampLength(alen);
  if (blen > kMaxLength - alen) blen = kMaxLength - alen;
  if (blen < 0) blen = 0;
  SString result;
  int total = alen + blen;
  if (total == 0) return result;
  char* fresh = AllocBlock(total);
  if (fresh == nullptr) return result;
  if (alen > 0) memcpy(fresh, a, static_cast<size_t>(alen));
  if (blen > 0) memcpy(fresh + alen, b, static_cast<size_t>(blen));
  fresh[total] = 0;
  reinterpret_cast<Header*>(fresh - sizeof(Header))->length = static_cast<uint16_t>(total);
  result.m_chars = fresh;
  return result;
}

SString operator+(const SString& a, const SString& b) {
  return SString::Concat(a.m_chars, a.GetLength(), b.m_chars, b.GetLength());
}
SString operator+(const SString& a, const char* b) {
  return SString::Concat(a.m_chars, a.GetLength(), b, TextLength(b));
}
SString operator+(const char* a, const SString& b) {
  return SString::Concat(a, TextLength(a), b.m_chars, b.GetLength());
}
SString operator+(const SString& a, char b) { return SString::Concat(a.m_chars, a.GetLength(), &b, 1); }
SString operator+(char a, const SString& b) { return SString::Concat(&a, 1, b.m_chars, b.GetLength()); }

bool SString::AppendBytes(const char* bytes, int length) {
  int current = GetLength();
  // The appended length is cut to the room left under kMaxLength; null bytes or nothing to add
  // return true with the string unchanged.
  if (length > kMaxLength - current) length = kMaxLength - current;
  if (bytes == nullptr || length <= 0) return true;
  int total = current + length;
  bool unshared = m_chars != EmptyChars() && header()->refs <= 1;
  if (unshared && header()->capacity >= total) {
    // memmove since bytes may point into this block.
    memmove(m_chars + current, bytes, static_cast<size_t>(length));
    m_chars[total] = 0;
    header()->length = static_cast<uint16_t>(total);
    return true;
  }
  // A new block of exactly the new length; the source may lie in the old one,
  // so the old block is released only after copying.
  char* fresh = AllocBlock(total);
  if (fresh == nullptr) return false;
  memcpy(fresh, m_chars, static_cast<size_t>(current));
  memcpy(fresh + current, bytes, static_cast<size_t>(length));
  fresh[total] = 0;
  Header* fh = reinterpret_cast<Header*>(fresh - sizeof(Header));
  fh->length = static_cast<uint16_t>(total);
  bool locked = m_chars != EmptyChars() && header()->refs < 0;
  Release();
  if (locked) fh->refs = -1;
  m_chars = fresh;
  return true;
}

SString& SString::operator+=(const SString& other) {
  // A string appended to itself works from a separate copy of its characters.
  if (other.m_chars == m_chars) {
    SString copy(m_chars, GetLength());
    AppendBytes(copy.m_chars, copy.GetLength());
  } else {
    AppendBytes(other.m_chars, other.GetLength());
  }
  return *this;
}
SString& SString::operator+=(const char* text) {
  AppendBytes(text, TextLength(text));
  return *this;
}
SString& SString::operator+=(char c) {
  AppendBytes(&c, 1);
  return *this;
}
SString& SString::Append(const char* bytes, int length) {
  AppendBytes(bytes, length);
  return *this;
}

void SString::Insert(int position, char c) { Insert(position, &c, 1); }

void SString::Insert(int position, const char* text) { Insert(position, text, TextLength(text)); }

// Positions outside 0..length do nothing. The text is rebuilt by two concatenations, both reading
// this block before the assignment replaces it: "abef" with "cd" at 2 gives head "abcd", then plus
// "ef" gives "abcdef".
void SString::Insert(int position, const char* bytes, int length) {
  int current = GetLength();
  if (position < 0 || position > current || bytes == nullptr || length <= 0) return;
  if (position == current) {
    Append(bytes, length);
    return;
  }
  SString head = Concat(m_chars, position, bytes, length);
  *this = Concat(head.m_chars, head.GetLength(), m_chars + position, current - position);
}

// Replaces count characters at position by text, with count clamped to what follows position; a
// null text only deletes. E.g. "hello", 1, 3, "EY": head "hEY", plus the rest from 4, "o", gives
// "hEYo".
void SString::Splice(int position, int count, const char* text) {
  int current = GetLength();
  if (position < 0 || position > current) return;
  if (count < 0) count = 0;
  if (count > current - position) count = current - position;
  SString head = Concat(m_chars, position, text, TextLength(text));
  *this = Concat(head.m_chars, head.GetLength(), m_chars + position + count,
                 current - position - count);
}

// Out-of-range indexes are ignored; a shared block is copied first so other holders keep the old
// character.
void SString::SetAt(int index, char c) {
  if (index < 0 || index >= GetLength()) return;
  if (!MakeUnique()) return;
  m_chars[index] = c;
}

// Removing all or more empties the string; otherwise the rest becomes a new string through Mid.
void SString::DropLeft(int count) {
  if (count <= 0) return;
  if (count >= GetLength()) {
    Empty();
    return;
  }
  *this = Mid(count);
}

void SString::DropRight(int count) {
  if (count <= 0) return;
  if (count >= GetLength()) {
    Empty();
    return;
  }
  // Shortening moves only the length and the NUL; the capacity stays.
  if (!MakeUnique()) return;
  int length = GetLength() - count;
  header()->length = static_cast<uint16_t>(length);
  m_chars[length] = 0;
}

void SString::Delete(int position, int count) { Splice(position, count, nullptr); }

// ---------------------------------------------------------------------------
// Extraction and search

SString SString::Mid(int first, int count) const {
  // first is clamped to 0..length and count to what follows it, so Mid(2, 100) on "hello" gives
  // "llo"; asking for the whole text returns this string itself, sharing its block.
  int length = GetLength();
  if (first < 0) first = 0;
  if (first > length) first = length;
  if (count < 0) count = 0;
  if (count > length - first) count = length - first;
  if (first == 0 && count == length) return *this;
  return SString(m_chars + first, count);
}

SString SString::Mid(int first) const { return Mid(first, kMaxLength); }

SString SString::Left(int count) const { return Mid(0, count); }

int SString::Find(char c) const {
  // memchr runs over the stored length, so characters after an embedded NUL are found too.
  const void* hit = memchr(m_chars, c, static_cast<size_t>(GetLength()));
  return hit == nullptr ? -1 : static_cast<int>(static_cast<const char*>(hit) - m_chars);
}

int SString::ReverseFind(char c) const {
  for (int i = GetLength() - 1; i >= 0; --i) {
    if (m_chars[i] == c) return i;
  }
  return -1;
}

int SString::Find(const char* text) const { return Find(text, true); }

// An empty needle or an empty string finds nothing (-1); otherwise every start position is tried,
// n bytes each.
int SString::Find(const char* text, bool caseSensitive) const {
  int n = TextLength(text);
  int length = GetLength();
  if (n == 0 || length == 0) return -1;
  for (int i = 0; i + n <= length; ++i) {
    if (RangeEquals(m_chars + i, text, n, caseSensitive)) return i;
  }
  return -1;
}

int SString::ReverseFind(const char* text, bool caseSensitive) const {
  int n = TextLength(text);
  int length = GetLength();
  if (n == 0 || length == 0) return -1;
  for (int i = length - n; i >= 0; --i) {
    if (RangeEquals(m_chars + i, text, n, caseSensitive)) return i;
  }
  return -1;
}

// An empty text is a prefix of every string, and likewise a suffix below, since zero bytes compare
// equal.
bool SString::StartsWith(const char* text, bool caseSensitive) const {
  int n = TextLength(text);
  return n <= GetLength() && RangeEquals(m_chars, text, n, caseSensitive);
}

bool SString::EndsWith(const char* text, bool caseSensitive) const {
  int n = TextLength(text);
  return n <= GetLength() && RangeEquals(m_chars + GetLength() - n, text, n, caseSensitive);
}

// Counts non-overlapping matches left to right first, so "aaa" with "aa" counts 1, then sizes the
// result: "a-b-c" with "-" replaced by "--" gives 5 + (2 - 1) * 2 = 7 characters. An empty search,
// or one that matches nothing, returns 0 without allocating.
int SString::Replace(const char* search, const char* replacement) {
  int slen = TextLength(search);
  int length = GetLength();
  if (slen == 0 || length == 0) return 0;
  int count = 0;
  for (int i = 0; i + slen <= length;) {
    if (memcmp(m_chars + i, search, static_cast<size_t>(slen)) == 0) {
      ++count;
      i += slen;
    } else {
      ++i;
    }
  }
  if (count == 0) return 0;
  int rlen = TextLength(replacement);
  long wanted = length + static_cast<long>(rlen - slen) * count;
  int total = wanted > kMaxLength ? kMaxLength : static_cast<int>(wanted);
  // Built once into a block of exactly the final length (clamped).
  char* fresh = AllocBlock(total);
  if (fresh == nullptr) return 0;
  int o = 0;
  // Stops once total characters are written, so under the kMaxLength clamp a replacement may be
  // cut short.
  for (int i = 0; i < length && o < total;) {
    if (i + slen <= length && memcmp(m_chars + i, search, static_cast<size_t>(slen)) == 0) {
      int n = rlen < total - o ? rlen : total - o;
      if (n > 0) memcpy(fresh + o, replacement, static_cast<size_t>(n));
      o += n;
      i += slen;
    } else {
      fresh[o++] = m_chars[i++];
    }
  }
  fresh[o] = 0;
  Header* fh = reinterpret_cast<Header*>(fresh - sizeof(Header));
  fh->length = static_cast<uint16_t>(o);
  if (m_chars != EmptyChars() && header()->refs < 0) {
    // A locked string keeps its block: the caller may hold its characters.
    AssignBytes(fresh, o);
    free(fh);
  } else {
    Release();
    m_chars = fresh;
  }
  return count;
}

// Drops everything from the last '.' on: "a.b.txt" has it at 3, so 7 - 3 = 4 characters go and
// "a.b" remains; without a dot nothing changes.
void SString::RemoveExtension() {
  int at = ReverseFind('.');
  if (at >= 0) DropRight(GetLength() - at);
}

// ---------------------------------------------------------------------------
// Case, trimming, comparison

void SString::MakeUpper() {
  // A shared block is copied first so other holders keep their case.
  if (GetLength() == 0 || !MakeUnique()) return;
  for (int i = 0; i < GetLength(); ++i) m_chars[i] = FoldUpper(m_chars[i]);
}

// Counts leading white space of the six ASCII kinds, then drops it in one step.
void SString::TrimLeft() {
  int i = 0;
  while (i < GetLength() && IsWhite(m_chars[i])) ++i;
  DropLeft(i);
}

void SString::TrimRight() {
  int length = GetLength();
  int end = length;
  while (end > 0 && IsWhite(m_chars[end - 1])) --end;
  DropRight(length - end);
}

// strcmp, so the comparison ends at the first NUL in this string; null counts as empty.
int SString::Compare(const char* text) const {
  if (text == nullptr) text = "";
  return strcmp(m_chars, text);
}

int SString::CompareNoCase(const char* text) const { return ::CompareNoCase(m_chars, text); }

// Equal lengths and equal bytes, embedded NULs included.
bool operator==(const SString& a, const SString& b) {
  return a.GetLength() == b.GetLength() &&
         memcmp(a.c_str(), b.c_str(), static_cast<size_t>(a.GetLength())) == 0;
}
bool operator==(const SString& a, const char* b) { return a.Compare(b) == 0; }
bool operator==(const char* a, const SString& b) { return b.Compare(a) == 0; }
bool operator!=(const SString& a, const SString& b) { return !(a == b); }
bool operator!=(const SString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const SString& b) { return !(a == b); }
// Orders by bytes then length through CompareBytes; the forms taking a C text use Compare instead.
bool operator<(const SString& a, const SString& b) {
  return CompareBytes(a.c_str(), a.GetLength(), b.c_str(), b.GetLength()) < 0;
}
bool operator<(const SString& a, const char* b) { return a.Compare(b) < 0; }
bool operator<(const char* a, const SString& b) { return b.Compare(a) > 0; }
bool operator>(const SString& a, const SString& b) { return b < a; }
bool operator>(const SString& a, const char* b) { return a.Compare(b) > 0; }
bool operator>(const char* a, const SString& b) { return b.Compare(a) < 0; }
bool operator<=(const SString& a, const SString& b) { return !(b < a); }
bool operator<=(const SString& a, const char* b) { return a.Compare(b) <= 0; }
bool operator<=(const char* a, const SString& b) { return b.Compare(a) >= 0; }
bool operator>=(const SString& a, const SString& b) { return !(a < b); }
bool operator>=(const SString& a, const char* b) { return a.Compare(b) >= 0; }
bool operator>=(const char* a, const SString& b) { return b.Compare(a) <= 0; }

// ---------------------------------------------------------------------------
// Numbers

SString SString::FromInt(int32_t value) {
  // Digits from the least significant end; negatives are never negated, so
  // the most negative value converts too.
  char buffer[16];
  // Sixteen bytes hold the longest int32, eleven characters with its sign, plus the NUL.
  int i = static_cast<int>(sizeof(buffer));
  buffer[--i] = 0;
  bool negative = value < 0;
  do {
    // The remainder takes the sign of value, e.g. -123 % 10 is -3, hence the flip; -123 writes 3,
    // 2, 1 right to left, then '-'.
    int digit = value % 10;
    if (digit < 0) digit = -digit;
    buffer[--i] = static_cast<char>('0' + digit);
    value /= 10;
  } while (value != 0);
  if (negative) buffer[--i] = '-';
  return SString(buffer + i);
}

// Same right-to-left fill as FromInt without a sign; 4294967295 needs ten digits.
SString SString::FromUInt(uint32_t value) {
  char buffer[16];
  int i = static_cast<int>(sizeof(buffer));
  buffer[--i] = 0;
  do {
    buffer[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return SString(buffer + i);
}

namespace {

// Accumulates decimal digits from `i` on; non-digits make the result false but
// are skipped, so the digits around them still count.
bool AccumulateDigits(const char* text, int length, int i, uint32_t* value) {
  // No characters left to read counts as failure, e.g. "-" alone in ToInt.
  bool ok = i < length;
  uint32_t v = 0;
  for (; i < length; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      v = v * 10u + static_cast<uint32_t>(c - '0');
    } else {
      ok = false;
    }
  }
  *value = v;
  return ok;
}

// An optional 0x or 0X prefix, then at least one hex digit of either case; anything else fails and
// leaves value untouched.
bool HexValue(const SString& s, uint32_t* value) {
  int length = s.GetLength();
  if (length == 0) return false;
  int i = 0;
  if (length >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) i = 2;
  if (i == length) return false;
  static const char kDigits[] = "0123456789ABCDEF";
  uint32_t v = 0;
  for (; i < length; ++i) {
    char c = FoldUpper(s[i]);
    // strchr would match the terminating NUL of kDigits for a zero byte, so an embedded NUL is
    // rejected explicitly.
    const char* hit = c == 0 ? nullptr : strchr(kDigits, c);
    if (hit == nullptr) return false;
    v = v * 16u + static_cast<uint32_t>(hit - kDigits);
  }
  *value = v;
  return true;
}

}  // namespace

// An optional sign, then the digits; negation is done unsigned and then cast: "-5" gives 5, 0u - 5
// = 4294967291, read as int32 -5. value is written even when false is returned.
bool SString::ToInt(int32_t* value) const {
  int length = GetLength();
  int i = 0;
  bool negative = false;
  if (length > 0 && (m_chars[0] == '+' || m_chars[0] == '-')) {
    negative = m_chars[0] == '-';
    i = 1;
  }
  uint32_t v = 0;
  bool ok = AccumulateDigits(m_chars, length, i, &v);
  if (negative) v = 0u - v;
  if (value != nullptr) *value = static_cast<int32_t>(v);
  return ok;
}

// Only '+' is taken as a sign; a '-' counts as a non-digit and fails.
bool SString::ToUInt(uint32_t* value) const {
  int length = GetLength();
  int i = (length > 0 && m_chars[0] == '+') ? 1 : 0;
  uint32_t v = 0;
  bool ok = AccumulateDigits(m_chars, length, i, &v);
  if (value != nullptr) *value = v;
  return ok;
}

// Succeeds only if strtod consumed exactly the stored length: "1.5x" stops at 'x' and fails,
// though value still receives 1.5.
bool SString::ToDouble(double* value) const {
  if (GetLength() == 0) return false;
  char* end = nullptr;
  double v = strtod(m_chars, &end);
  if (value != nullptr) *value = v;
  return end == m_chars + GetLength();
}

bool SString::HexToUShort(uint16_t* value) const {
  uint32_t v = 0;
  // Values above 0xFFFF fail, e.g. "0x10000".
  if (!HexValue(*this, &v) || v > 0xFFFFu) return false;
  if (value != nullptr) *value = static_cast<uint16_t>(v);
  return true;
}

// ---------------------------------------------------------------------------
// Messages

void SString::FormatV(const char* format, va_list args) {
  // Each call formats into a buffer of its own, so threads never share one;
  // the limit of 511 characters stays.
  char buffer[512];
  // vsnprintf returns the length the full text would have; 512 or more is cut to the 511
  // characters written, and a negative result empties the string.
  int n = vsnprintf(buffer, sizeof(buffer), format, args);
  if (n < 0) {
    Empty();
    return;
  }
  AssignBytes(buffer, n >= static_cast<int>(sizeof(buffer)) ? static_cast<int>(sizeof(buffer)) - 1 : n);
}

void SString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

// Replaces %1 through %count in turn, each by its argument, on a copy, so this string is
// unchanged; a placeholder holds one digit, and the overloads below pass 1 to 5.
SString SString::Substitute(const SString* args, int count) const {
  SString result = *this;
  for (int n = 1; n <= count; ++n) {
    char placeholder[3] = {'%', static_cast<char>('0' + n), 0};
    result.Replace(placeholder, args[n - 1]);
  }
  return result;
}

SString SString::Substitute(const SString& tmpl, const SString& a1) {
  // Each overload packs its arguments in order, so %1 gets a1, %2 gets a2 and so on.
  const SString args[] = {a1};
  return tmpl.Substitute(args, 1);
}
SString SString::Substitute(const SString& tmpl, const SString& a1, const SString& a2) {
  const SString args[] = {a1, a2};
  return tmpl.Substitute(args, 2);
}
SString SString::Substitute(const SString& tmpl, const SString& a1, const SString& a2,
                            const SString& a3) {
  const SString args[] = {a1, a2, a3};
  return tmpl.Substitute(args, 3);
}
SString SString::Substitute(const SString& tmpl, const SString& a1, const SString& a2,
                            const SString& a3, const SString& a4) {
  const SString args[] = {a1, a2, a3, a4};
  return tmpl.Substitute(args, 4);
}
SString SString::Substitute(const SString& tmpl, const SString& a1, const SString& a2,
                            const SString& a3, const SString& a4, const SString& a5) {
  const SString args[] = {a1, a2, a3, a4, a5};
  return tmpl.Substitute(args, 5);
}
