/*
 * Tests SString's storage rules (the shared empty block, exact capacities, reference counts,
 * copy-on-write and locked buffers), the kMaxLength clamp, editing, extraction, case and
 * comparison, number conversion and message building. Most tests are table-driven: a local Case
 * array is looped over and each case's input is streamed into the failure message, so a failing
 * row names itself. RefCount, Capacity and SharesBlockWith let the tests see the block behind a
 * string, not only its text. The message and resource tests rely on the string-table ids from
 * string_ids.h and check their exact texts, so editing a table entry means editing these
 * expectations.
 */
#include "framework/sstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/platform.h"
#include "string_ids.h"

namespace {

// Writes a path given with "\" in the platform's separator.
std::string NativePath(std::string path) {
  // The string is taken by value and each backslash is rewritten in the copy, so table rows can
  // spell paths with "\" and still match on a platform whose kPathSeparator is a different
  // character.
  for (char& c : path) {
    if (c == '\\') c = kPathSeparator;
  }
  return path;
}

// An id that the string table never holds.
constexpr int kMissingId = 31999;

}  // namespace

// ---------------------------------------------------------------------------
// Storage: the shared empty block, exact sizing, sharing and copy-on-write.

TEST(SStringStorage, EmptyFormsShareTheStaticEmptyBlock) {
  SString fromDefault;
  // The cast selects the C-text constructor; a null text is expected to give the empty string.
  SString fromNull(static_cast<const char*>(nullptr));
  SString fromEmptyText("");
  SString fromZeroBytes("abc", 0);
  SString fromZeroCopies('x', 0);
  for (const SString* s : {&fromDefault, &fromNull, &fromEmptyText, &fromZeroBytes, &fromZeroCopies}) {
    EXPECT_EQ(s->GetLength(), 0);
    EXPECT_STREQ(s->c_str(), "");
    // The shared empty block reports a count of -1 and a capacity of 0. Because SharesBlockWith
    // compares character pointers, all five empty forms must point at that one block.
    EXPECT_EQ(s->RefCount(), -1);
    EXPECT_EQ(s->Capacity(), 0);
    EXPECT_TRUE(s->SharesBlockWith(fromDefault));
  }
}

TEST(SStringStorage, NewBlocksHaveExactlyTheNeededCapacity) {
  EXPECT_EQ(SString("hello").Capacity(), 5);
  // Only the 5 requested bytes of the 11-character text are counted, so the capacity is 5.
  EXPECT_EQ(SString("hello world", 5).Capacity(), 5);
  EXPECT_EQ(SString('x', 7).Capacity(), 7);
  SString grown("ab");
  // Growth by += is exact as well: 2 + 3 characters give a capacity of 5, with no spare room
  // rounded up.
  grown += "cde";
  EXPECT_EQ(grown.Capacity(), 5);
  EXPECT_EQ(grown, "abcde");
}

TEST(SStringStorage, CopiesShareUntilOneChanges) {
  SString a("hello");
  SString b = a;
  SString c;
  c = a;
  EXPECT_TRUE(a.SharesBlockWith(b));
  EXPECT_TRUE(a.SharesBlockWith(c));
  // The copy constructor and the assignment both add a reference to one block, so a, b and c
  // together give a count of 3.
  EXPECT_EQ(a.RefCount(), 3);

  b += " world";
  c.SetAt(0, 'J');
  EXPECT_EQ(a, "hello");
  EXPECT_EQ(b, "hello world");
  EXPECT_EQ(c, "Jello");
  // b and c each copied the block before changing it, so a ends up alone on the original block
  // with a count of 1.
  EXPECT_EQ(a.RefCount(), 1);
}

TEST(SStringStorage, EveryInPlaceChangeCopiesASharedBlockFirst) {
  struct Case {
    const char* name;
    void (*change)(SString&);
  };
  const Case cases[] = {
      {"SetAt", [](SString& s) { s.SetAt(1, 'X'); }},
      {"MakeUpper", [](SString& s) { s.MakeUpper(); }},
      {"DropRight", [](SString& s) { s.DropRight(1); }},
      {"DropLeft", [](SString& s) { s.DropLeft(1); }},
      {"ReleaseBuffer", [](SString& s) { s.ReleaseBuffer(2); }},
      {"Replace", [](SString& s) { s.Replace("b", "q"); }},
      {"Insert", [](SString& s) { s.Insert(1, '+'); }},
      {"Append", [](SString& s) { s += '!'; }},
      {"Empty", [](SString& s) { s.Empty(); }},
      {"TrimRight", [](SString& s) { s.TrimRight(); }},
  };
  for (const Case& c : cases) {
    // "abcD " is chosen so that every row changes it: there are lower-case letters for MakeUpper,
    // a trailing space for TrimRight and a 'b' for Replace.
    SString original("abcD ");
    SString copy = original;
    // Before this call the copy shares the original's block, so any change that wrote without
    // copying first would show up in original.
    c.change(copy);
    EXPECT_EQ(original, "abcD ") << c.name;
    EXPECT_NE(copy, "abcD ") << c.name;
  }
}

TEST(SStringStorage, SelfAssignmentAndAssignmentFromASharerDoNothing) {
  SString a("text");
  SString b = a;
  SString& alias = a;
  // Self-assignment goes through a reference; it must not drop the block before re-adding it, and
  // the count stays at 2.
  a = alias;
  a = b;
  EXPECT_TRUE(a.SharesBlockWith(b));
  EXPECT_EQ(a.RefCount(), 2);
  EXPECT_EQ(a, "text");
}

TEST(SStringStorage, AssignmentFromOwnCharactersIsSafe) {
  SString s("hello world");
  // The source points into s's own block, so the assignment has to read the characters before it
  // overwrites or frees them.
  s = s.c_str() + 6;
  EXPECT_EQ(s, "world");
  SString t("abcdef");
  t.Assign(t.c_str() + 2, 3);
  EXPECT_EQ(t, "cde");
  SString u("ab");
  // The argument is the string itself, so its length must be read before the block grows.
  u += u;
  EXPECT_EQ(u, "abab");
  SString v("xy");
  v.Append(v.c_str(), 2);
  EXPECT_EQ(v, "xyxy");
}

TEST(SStringStorage, TextAssignmentReusesAnUnsharedBlockThatIsLargeEnough) {
  SString s("a long enough text");
  const char* before = s.c_str();
  s = "short";
  // The block is unshared and its capacity of 18 (the length of the first text) holds "short", so
  // the same block is reused and keeps capacity 18.
  EXPECT_EQ(s.c_str(), before);
  EXPECT_EQ(s.Capacity(), 18);
  s = "this one is far longer than before";
  // A text that does not fit gets a new block sized exactly to its length.
  EXPECT_EQ(s.Capacity(), s.GetLength());

  SString shared("abcdef");
  SString other = shared;
  shared = "xyz";  // shared: must not write into the other string's block
  EXPECT_EQ(other, "abcdef");
  EXPECT_EQ(shared, "xyz");
}

TEST(SStringStorage, DetachGivesAStringOfItsOwn) {
  SString a("for the worker");
  SString b = a.Detach();
  EXPECT_FALSE(a.SharesBlockWith(b));
  EXPECT_EQ(b, "for the worker");
  // The detached copy has its own block with a count of 1, so no count is shared across threads.
  EXPECT_EQ(b.RefCount(), 1);
}

// ---------------------------------------------------------------------------
// Buffers and locking.

TEST(SStringBuffer, GetBufferGivesRoomAndReleaseBufferSetsTheLength) {
  SString s("abc");
  // Asking for 10 keeps the existing "abc" and gives room for at least 10 characters.
  char* p = s.GetBuffer(10);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(s.Capacity(), 10);
  EXPECT_STREQ(p, "abc");
  strcpy(p, "abcdefgh");
  // With no argument the length is measured up to the NUL that strcpy wrote, which gives 8.
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 8);
  EXPECT_EQ(s, "abcdefgh");
  // GetBuffer(0) asks for no extra room; it only returns writable characters. A NUL placed at
  // index 2 then yields "ab" once ReleaseBuffer(-1) measures the length.
  s.GetBuffer(0)[2] = 0;
  s.ReleaseBuffer(-1);
  EXPECT_EQ(s, "ab");
  s.GetBuffer(0);
  // An explicit length of 1 wins over the NUL position.
  s.ReleaseBuffer(1);
  EXPECT_EQ(s, "a");
}

TEST(SStringBuffer, GetBufferOnASharedStringCopiesFirst) {
  SString a("shared");
  SString b = a;
  char* p = b.GetBuffer(2);  // small request: capacity stays the length
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(a.SharesBlockWith(b));
  // The private copy is sized to the length 6, not to the request of 2.
  EXPECT_EQ(b.Capacity(), 6);
  p[0] = 'S';
  b.ReleaseBuffer();
  EXPECT_EQ(a, "shared");
  EXPECT_EQ(b, "Shared");
}

TEST(SStringBuffer, GetBufferSetLength) {
  SString s;
  // GetBufferSetLength fixes the length at 4 before any bytes are written, so the caller fills
  // exactly that many and no ReleaseBuffer is needed.
  char* p = s.GetBufferSetLength(4);
  ASSERT_NE(p, nullptr);
  memcpy(p, "wxyz", 4);
  EXPECT_EQ(s.GetLength(), 4);
  EXPECT_EQ(s, "wxyz");
}

TEST(SStringBuffer, CopiesOfALockedStringAreIndependent) {
  SString locked("locked text");
  char* p = locked.LockBuffer();
  ASSERT_NE(p, nullptr);
  // Locking makes the count negative, which is how copies know they must not share this block.
  EXPECT_LT(locked.RefCount(), 0);

  // p can write into the locked block at any time, so the copy has to get a block of its own.
  SString copy = locked;
  EXPECT_FALSE(copy.SharesBlockWith(locked));
  copy.SetAt(0, 'L');
  EXPECT_EQ(locked, "locked text");
  p[1] = 'O';  // the locked buffer stays writable in place
  EXPECT_EQ(locked, "lOcked text");
  EXPECT_EQ(copy, "Locked text");

  SString assigned;
  assigned = locked;
  EXPECT_FALSE(assigned.SharesBlockWith(locked));

  locked.UnlockBuffer();
  // Unlocking brings the count back to 1, and later copies share again.
  EXPECT_EQ(locked.RefCount(), 1);
  SString later = locked;
  EXPECT_TRUE(later.SharesBlockWith(locked));
}

TEST(SStringBuffer, ALockedTargetKeepsItsBlock) {
  SString target("0123456789");
  char* p = target.LockBuffer();
  SString source("abc");
  target = source;  // fits: copied into the target's own block
  EXPECT_EQ(target.c_str(), p);
  EXPECT_FALSE(target.SharesBlockWith(source));
  EXPECT_EQ(target, "abc");
  EXPECT_LT(target.RefCount(), 0);

  target.Empty();  // locked: emptied in place
  EXPECT_EQ(target.c_str(), p);
  EXPECT_EQ(target.GetLength(), 0);
  // The emptied locked block keeps its capacity of 10.
  EXPECT_EQ(target.Capacity(), 10);

  target = "a-b-c";
  EXPECT_EQ(target.Replace("-", ""), 2);  // rebuilt into the locked block
  EXPECT_EQ(target.c_str(), p);
  EXPECT_EQ(target, "abc");

  target = "a text longer than ten";  // does not fit: a new block, still locked
  EXPECT_EQ(target, "a text longer than ten");
  EXPECT_LT(target.RefCount(), 0);
  SString copy = target;
  // After moving to a larger block the string is still locked, so copies are still independent.
  EXPECT_FALSE(copy.SharesBlockWith(target));
  target.UnlockBuffer();
}

// ---------------------------------------------------------------------------
// The 32766-character limit.

TEST(SStringLimit, EveryOperationClampsTo32766Characters) {
  const int kMax = SString::kMaxLength;
  ASSERT_EQ(kMax, 32766);

  SString full('a', kMax);
  EXPECT_EQ(full.GetLength(), kMax);
  SString appended = full;
  // A full string cannot grow: appending text, a char or another full string leaves it unchanged.
  appended += "more";
  appended += 'x';
  appended += full;
  EXPECT_EQ(appended.GetLength(), kMax);
  EXPECT_EQ(appended, full);

  SString first('a', 20000);
  SString second('b', 20000);
  // 20000 + 20000 is cut to 32766, so only 12766 'b's from the second part survive, as the Mid
  // check shows.
  SString joined = first + second;
  EXPECT_EQ(joined.GetLength(), kMax);
  EXPECT_EQ(joined.Left(20000), first);
  EXPECT_EQ(joined.Mid(20000), SString('b', kMax - 20000));

  SString tooMany('c', 40000);
  EXPECT_EQ(tooMany.GetLength(), kMax);
  std::string longText(40000, 'd');
  EXPECT_EQ(SString(longText.c_str()).GetLength(), kMax);
  EXPECT_EQ(SString(longText.c_str(), 40000).GetLength(), kMax);
  // The clamp holds for a C text given with and without a length, and for a C text on the left of
  // operator+.
  EXPECT_EQ((longText.c_str() + SString("tail")).GetLength(), kMax);
  // From a view: every byte (NULs too) up to the longest text.
  const struct {
    std::string text;
    int length;
  } views[] = {{"", 0}, {std::string("a\0b", 3), 3}, {longText, kMax}, {std::string(70000, 'e'), kMax}};
  for (const auto& v : views) {
    const SString made = SString::FromView(v.text);
    EXPECT_EQ(made.GetLength(), v.length);
    // The result is compared by length rather than through c_str, so bytes after an embedded NUL
    // are checked too.
    EXPECT_EQ(std::string(made.c_str(), made.GetLength()), v.text.substr(0, v.length));
  }

  SString replaced('a', 30000);
  // All 30000 matches are counted and replaced, even though the 60000-character result is cut to
  // 32766.
  EXPECT_EQ(replaced.Replace("a", "bb"), 30000);
  EXPECT_EQ(replaced.GetLength(), kMax);

  SString inserted('e', 32000);
  inserted.Insert(10, longText.c_str());
  // 32000 characters plus 40000 inserted ones are clamped, and the 10 characters before the
  // insertion point stay as they were.
  EXPECT_EQ(inserted.GetLength(), kMax);
  EXPECT_EQ(inserted.Left(10), SString('e', 10));
}

// ---------------------------------------------------------------------------
// Insertion, removal and overwriting.

TEST(SStringEdit, InsertSpliceAndDelete) {
  struct Case {
    const char* text;
    const char* op;
    int position;
    int count;
    const char* argument;
    const char* expected;
  };
  const Case cases[] = {
      {"abcd", "insert", 0, 0, "XY", "XYabcd"},
      {"abcd", "insert", 2, 0, "XY", "abXYcd"},
      {"abcd", "insert", 4, 0, "XY", "abcdXY"},   // at the length: appends
      {"abcd", "insert", 5, 0, "XY", "abcd"},     // past the end: nothing
      {"abcd", "insert", -1, 0, "XY", "abcd"},
      {"", "insert", 0, 0, "XY", "XY"},
      {"abcd", "splice", 1, 2, "XYZ", "aXYZd"},
      {"abcd", "splice", 1, 99, "X", "aX"},      // count clamped to the end
      {"abcd", "splice", 1, 2, nullptr, "ad"},   // null text removes
      {"abcd", "splice", 9, 1, "X", "abcd"},     // outside: nothing
      {"abcd", "splice", -1, 1, "X", "abcd"},
      {"abcd", "delete", 1, 2, nullptr, "ad"},
      {"abcd", "delete", 3, 5, nullptr, "abc"},
      {"abcd", "delete", 0, 4, nullptr, ""},
  };
  for (const Case& c : cases) {
    SString s(c.text);
    if (strcmp(c.op, "insert") == 0) {
      // Insert acts only for positions 0 through the length; anything outside that range leaves
      // the text unchanged.
      s.Insert(c.position, c.argument);
    } else if (strcmp(c.op, "splice") == 0) {
      s.Splice(c.position, c.count, c.argument);
    } else {
      s.Delete(c.position, c.count);
    }
    EXPECT_EQ(s, c.expected) << c.op << " " << c.text << " at " << c.position;
  }
  SString ch("ac");
  ch.Insert(1, 'b');
  EXPECT_EQ(ch, "abc");
  SString bytes("ad");
  // Only the first 2 bytes of "bcX" are inserted, because the length is given.
  bytes.Insert(1, "bcX", 2);
  EXPECT_EQ(bytes, "abcd");
}

TEST(SStringEdit, DropAndSetAt) {
  struct Case {
    int count;
    const char* left;
    const char* right;
  };
  // Counts of 9 (past the length) empty the text, and -2 (negative) leaves it unchanged, for both
  // ends.
  const Case cases[] = {{0, "abcd", "abcd"}, {1, "bcd", "abc"}, {4, "", ""}, {9, "", ""}, {-2, "abcd", "abcd"}};
  for (const Case& c : cases) {
    SString l("abcd");
    l.DropLeft(c.count);
    EXPECT_EQ(l, c.left) << c.count;
    SString r("abcd");
    r.DropRight(c.count);
    EXPECT_EQ(r, c.right) << c.count;
  }
  SString s("abc");
  s.SetAt(1, 'x');
  // Index 3 equals the length and -1 is below zero; both writes are ignored.
  s.SetAt(3, 'y');
  s.SetAt(-1, 'y');
  EXPECT_EQ(s, "axc");
}

// ---------------------------------------------------------------------------
// Extraction and search.

TEST(SStringExtract, SubStringsAreClamped) {
  SString s("abcdef");
  EXPECT_EQ(s.Mid(2, 3), "cde");
  EXPECT_EQ(s.Mid(4, 10), "ef");
  EXPECT_EQ(s.Mid(9, 1), "");
  // A negative start is moved to 0 while the count stays 2, which gives "ab" rather than an empty
  // string.
  EXPECT_EQ(s.Mid(-3, 2), "ab");
  // A negative count gives the empty string.
  EXPECT_EQ(s.Mid(2, -1), "");
  EXPECT_EQ(s.Mid(3), "def");
  EXPECT_EQ(s.Left(2), "ab");
  EXPECT_EQ(s.Left(10), "abcdef");
  EXPECT_EQ(s.Left(-1), "");
}

TEST(SStringExtract, FindReverseFindStartsEnds) {
  SString s("Hello, hello");
  // In "Hello, hello" the first 'l' is at 2 and the last at 10.
  EXPECT_EQ(s.Find('l'), 2);
  EXPECT_EQ(s.ReverseFind('l'), 10);
  EXPECT_EQ(s.Find('z'), -1);
  EXPECT_EQ(s.Find("hello"), 7);
  // Without case sensitivity the search matches the "Hello" at 0 before the one at 7.
  EXPECT_EQ(s.Find("hello", false), 0);
  EXPECT_EQ(s.ReverseFind("HELLO", false), 7);
  EXPECT_EQ(s.ReverseFind("Hello", true), 0);
  // An empty search finds nothing and gives -1, not 0, while EndsWith("") below is true.
  EXPECT_EQ(s.Find(""), -1);
  EXPECT_EQ(s.Find("hello, hello, hello"), -1);
  EXPECT_EQ(SString().Find('a'), -1);
  EXPECT_EQ(SString().Find("a"), -1);
  EXPECT_EQ(SString().ReverseFind("a", true), -1);
  EXPECT_TRUE(s.StartsWith("Hell"));
  EXPECT_FALSE(s.StartsWith("hell"));
  EXPECT_TRUE(s.StartsWith("hell", false));
  EXPECT_TRUE(s.EndsWith("LLO", false));
  EXPECT_FALSE(s.EndsWith("LLO"));
  EXPECT_TRUE(s.EndsWith(""));
  EXPECT_FALSE(SString("lo").EndsWith("hello"));
}

TEST(SStringExtract, Replace) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    int count;
    const char* expected;
  };
  const Case cases[] = {
      {"aaa", "aa", "b", 1, "ba"},            // non-overlapping, left to right
      {"aaaa", "aa", "b", 2, "bb"},
      {"a.b.c", ".", "\\", 2, "a\\b\\c"},
      {"abc", "b", "xyz", 1, "axyzc"},
      {"abc", "b", nullptr, 1, "ac"},          // null replacement: removed
      {"abc", "b", "", 1, "ac"},
      {"abc", "", "x", 0, "abc"},              // empty search: nothing
      {"abc", nullptr, "x", 0, "abc"},
      {"", "a", "x", 0, ""},
      {"abc", "d", "x", 0, "abc"},
      {"%1%1", "%1", "%1%1", 2, "%1%1%1%1"},   // inserted text is not searched again
  };
  for (const Case& c : cases) {
    SString s(c.text);
    EXPECT_EQ(s.Replace(c.search, c.replacement), c.count) << c.text;
    EXPECT_EQ(s, c.expected) << c.text;
    // Every result, even one with no matches, has a capacity equal to its length.
    EXPECT_EQ(s.Capacity(), s.GetLength()) << c.text;
  }
}

TEST(SStringExtract, RemoveExtension) {
  struct Case {
    const char* path;
    const char* withoutExtension;
  };
  const Case cases[] = {
      {"C:\\dir.d\\file", "C:\\dir"},
      {"C:\\dir\\file.txt", "C:\\dir\\file"},
      {"C:\\dir\\", "C:\\dir\\"},
      {"file", "file"},
      {"a.b.c", "a.b"},
      {".hidden", ""},
  };
  for (const Case& c : cases) {
    // Both the input and the expected path go through NativePath, so the separators match on each
    // platform.
    SString path(NativePath(c.path).c_str());
    path.RemoveExtension();
    EXPECT_EQ(path, NativePath(c.withoutExtension).c_str()) << c.path;
  }
}

// ---------------------------------------------------------------------------
// Case, trimming and comparison.

TEST(SStringCase, OnlyAsciiLettersChange) {
  // The byte "\xe4" is above 127, so MakeUpper leaves it alone; only a-z change.
  SString up("abc-XYZ \xe4");
  up.MakeUpper();
  EXPECT_EQ(up, "ABC-XYZ \xe4");
  SString empty;
  empty.MakeUpper();
  EXPECT_EQ(empty, "");
}

TEST(SStringCase, TrimRemovesAllSixWhiteSpaceCharacters) {
  // Space, tab, CR, LF, VT and FF appear at both ends so that each of the six is tested on each
  // side.
  SString s(" \t\r\n\v\fmid dle \t\r\n\v\f");
  SString left = s;
  left.TrimLeft();
  EXPECT_EQ(left, "mid dle \t\r\n\v\f");
  SString right = s;
  right.TrimRight();
  EXPECT_EQ(right, " \t\r\n\v\fmid dle");
  s.Trim();
  EXPECT_EQ(s, "mid dle");
  SString blank("   ");
  // A text made only of white space trims to empty.
  blank.Trim();
  EXPECT_EQ(blank, "");
}

TEST(SStringCompare, OperatorsAreByteWiseAndCaseSensitive) {
  SString a("abc");
  SString b("abd");
  SString upper("ABC");
  SString high("\xe4");
  EXPECT_TRUE(a == "abc" && "abc" == a && a == SString("abc"));
  EXPECT_TRUE(a != upper && a != "ABC" && "ABC" != a);
  EXPECT_TRUE(a < b && a < "abd" && "abc" < b);
  EXPECT_TRUE(b > a && b > "abc" && "abd" > a);
  EXPECT_TRUE(a <= a && a <= "abc" && "abc" <= b);
  EXPECT_TRUE(b >= a && b >= "abd" && "abd" >= a);
  EXPECT_TRUE(upper < a);            // 'A' before 'a'
  // A byte above 127 sorts after 'a' because comparison is unsigned.
  EXPECT_TRUE(a < high);             // bytes compare as unsigned
  EXPECT_TRUE(SString("ab") < a);    // a prefix sorts first
  // The empty string sorts before any non-empty text.
  EXPECT_TRUE(SString() < "a");
}

TEST(SStringCompare, CompareNoCaseFoldsToLowerCase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"Hello", "hELLO", 0}, {"a", "B", -1},  {"B", "a", 1},   {"_x", "ax", -1},  // '_' before letters
      {"ab", "abc", -1},     {"", "", 0},     {"\xe4", "a", 1}, {"A", "_", 1},
  };
  for (const Case& c : cases) {
    int r = SString(c.a).CompareNoCase(c.b);
    // Only the sign of the result is specified, so it is reduced to -1, 0 or 1 before comparing.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    // The free function is checked against the same table as the member.
    int free = CompareNoCase(c.a, c.b);
    EXPECT_EQ((free > 0) - (free < 0), c.sign) << c.a << " vs " << c.b;
  }
}

// ---------------------------------------------------------------------------
// Numbers.

TEST(SStringNumbers, FromIntAndFromUInt) {
  EXPECT_EQ(SString::FromInt(0), "0");
  EXPECT_EQ(SString::FromInt(42), "42");
  EXPECT_EQ(SString::FromInt(-42), "-42");
  EXPECT_EQ(SString::FromInt(INT32_MAX), "2147483647");
  EXPECT_EQ(SString::FromInt(INT32_MIN), "-2147483648");
  EXPECT_EQ(SString::FromUInt(0), "0");
  EXPECT_EQ(SString::FromUInt(UINT32_MAX), "4294967295");
}

TEST(SStringNumbers, ToIntAndToUInt) {
  struct Case {
    const char* text;
    bool intOk;
    int32_t intValue;
    bool uintOk;
    uint32_t uintValue;
  };
  const Case cases[] = {
      {"-42", true, -42, false, 42},
      {"+42", true, 42, true, 42},
      {"42", true, 42, true, 42},
      {"0", true, 0, true, 0},
      {"4a2", false, 42, false, 42},  // the digits around the bad one still count
      {"", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"+", false, 0, false, 0},
      {" 7", false, 7, false, 7},
      {"4294967295", true, -1, true, 4294967295u},
      {"-2147483648", true, INT32_MIN, false, 2147483648u},
  };
  for (const Case& c : cases) {
    // Both outputs start at 12345, so the table shows that a value is written even on failure, for
    // example 0 for "" and 7 for " 7".
    int32_t i = 12345;
    uint32_t u = 12345;
    EXPECT_EQ(SString(c.text).ToInt(&i), c.intOk) << c.text;
    EXPECT_EQ(i, c.intValue) << c.text;
    EXPECT_EQ(SString(c.text).ToUInt(&u), c.uintOk) << c.text;
    EXPECT_EQ(u, c.uintValue) << c.text;
  }
}

TEST(SStringNumbers, ToDouble) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {{"2.5", true, 2.5}, {"-1e3", true, -1000.0}, {"2.5x", false, 2.5}, {"", false, 0.0}};
  for (const Case& c : cases) {
    double d = 0;
    EXPECT_EQ(SString(c.text).ToDouble(&d), c.ok) << c.text;
    // The value is checked only for non-empty texts; "2.5x" fails yet still stores 2.5.
    if (c.text[0] != 0) {
      EXPECT_DOUBLE_EQ(d, c.value) << c.text;
    }
  }
}

TEST(SStringNumbers, HexadecimalForms) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t value;
  };
  const Case cases[] = {
      {"0x1A2B", true, 0x1A2B},
      {"0X1a2b", true, 0x1A2B},
      {"ff", true, 0xFF},
      {"FFFF", true, 0xFFFF},
      {"0", true, 0},
      {"12345", false, 0},      // above 16 bits
      {"FFFFFFFF", false, 0},
      {"123456789", false, 0},  // more than 32 bits: the low ones are no excuse
      {"0x", false, 0},
      {"g", false, 0},
      {"", false, 0},
      {"12 ", false, 0},
      {"0x0x1", false, 0},
  };
  for (const Case& c : cases) {
    uint16_t value = 0;
    EXPECT_EQ(SString(c.text).HexToUShort(&value), c.ok) << c.text;
    // The value is checked only on success.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// ---------------------------------------------------------------------------
// Messages.

TEST(SStringMessages, SubstituteRunsOnePassPerArgumentInOrder) {
  struct Case {
    const char* tmpl;
    const char* args[5];
    int count;
    const char* expected;
  };
  const Case cases[] = {
      {"%1 %2", {"%2", "b"}, 2, "b b"},           // a later pass sees earlier text
      {"%1%%2", {"a"}, 1, "a%%2"},                 // nothing escapes a %
      {"%2 then %1", {"one", "two"}, 2, "two then one"},
      {"%1-%1", {"x"}, 1, "x-x"},
      {"%1 %2 %6", {"a"}, 1, "a %2 %6"},            // missing arguments stay
      {"%2", {"a", "%1"}, 2, "%1"},                 // pass 1 ran before %1 appeared
      {"[%1]", {""}, 1, "[]"},
      {"%1%2%3%4%5", {"1", "2", "3", "4", "5"}, 5, "12345"},
      {"%5%4%3", {"a", "b", "c", "d", "e"}, 5, "edc"},
  };
  for (const Case& c : cases) {
    SString t(c.tmpl);
    SString a[5];
    // Unused slots stay empty, and count selects the overload that takes that many arguments.
    for (int i = 0; i < c.count; ++i) a[i] = c.args[i];
    SString r;
    switch (c.count) {
      case 1: r = SString::Substitute(t, a[0]); break;
      case 2: r = SString::Substitute(t, a[0], a[1]); break;
      case 3: r = SString::Substitute(t, a[0], a[1], a[2]); break;
      case 4: r = SString::Substitute(t, a[0], a[1], a[2], a[3]); break;
      default: r = SString::Substitute(t, a[0], a[1], a[2], a[3], a[4]); break;
    }
    EXPECT_EQ(r, c.expected) << c.tmpl;
    EXPECT_EQ(t, c.tmpl);  // the template is left alone
  }
}

TEST(SStringMessages, SubstituteFillsStringTableMessages) {
  SString path(NativePath("C:\\Program Files\\App\\app.exe").c_str());
  // The table messages carry %1..%3 markers; an argument can itself be a table text, and a C text
  // converts implicitly to SString.
  EXPECT_EQ(SString::Substitute(SString(kStrRenameTempFailed), path),
            "Failed to rename temp file for the file \"" + path + "\".");
  EXPECT_EQ(SString::Substitute(SString(kStrLocationInFolder), SString(kStrDirectory), "App", "C:\\Apps"),
            "The directory \"App\" will be created in the directory \"C:\\Apps\".");
  EXPECT_EQ(SString::Substitute(SString(kStrErrorWhile), SString(kStrVerbInstalling), "App", "disk full"),
            "An error occurred while installing App!\r\rdisk full");
}

TEST(SStringMessages, FormatIsLimitedTo511Characters) {
  SString s("old");
  // Format replaces "old" rather than appending, and %05.1f pads 2.5 to "002.5".
  s.Format("%d-%s-%05.1f", 7, "x", 2.5);
  EXPECT_EQ(s, "7-x-002.5");
  std::string big(600, 'q');
  s.Format("%s", big.c_str());
  // A 600-character argument is cut to the 511-character limit.
  EXPECT_EQ(s.GetLength(), 511);
  s.Format("%s", "");
  EXPECT_EQ(s, "");
}

TEST(SStringMessages, ResourceTexts) {
  EXPECT_EQ(SString(kStrExit), "E&xit");
  EXPECT_EQ(SString(kStrErrorWhile), "An error occurred while %1 %2!\r\r%3");
  // A missing id, a negative id and 40000 all give the empty string.
  EXPECT_EQ(SString(kMissingId), "");
  EXPECT_EQ(SString(-1), "");
  EXPECT_EQ(SString(40000), "");

  SString kept("previous");
  // A failed load leaves the previous content in place.
  EXPECT_FALSE(kept.LoadFromResource(kMissingId));
  EXPECT_EQ(kept, "previous");
  EXPECT_TRUE(kept.LoadFromResource(kStrMakerFolder));
  EXPECT_EQ(kept, "Varnholt");
}
