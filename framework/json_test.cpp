/*
 * Tests the JSON reader and its two writers through their public calls. ParseJson reads text into
 * an SJsonValue, or returns false and reports an SJsonError holding a fault kind and a byte
 * offset. CanonicalJson and JsonText write a value back out. The table-driven cases check three
 * things: every accepted text round-trips through JsonText to the same canonical form, and every
 * refused text gives the expected first fault at the expected offset while leaving the output
 * value untouched. Further tests cover the nesting and length limits and values built by hand with
 * Set and Append.
 */
#include "framework/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Text that reads, and the canonical form it gives.
struct SCanonicalCase {
  const char* name;
  std::string text;
  std::string canonical;
};

// Worked examples: members sort by raw bytes, so "B" (0x42) comes before "a" (0x61), and
// "\xC3\xA9" (lead byte 0xC3) comes after "z" (0x7A). "-0" is written as "0", "\/" becomes "/",
// and an escaped "\n" becomes a raw newline byte.
const SCanonicalCase kCanonicalCases[] = {
    {"members sorted by their bytes", R"({"b":1,"a":2,"B":3})", R"({"B":3,"a":2,"b":1})"},
    {"whitespace dropped", " {\n\t\"a\" : [ 1 , 2 ] ,\r\n \"c\" : { } } ",
     R"({"a":[1,2],"c":{}})"},
    {"only quote and backslash escaped", R"(["a\"b\\c\/d\n\t"])", "[\"a\\\"b\\\\c/d\n\t\"]"},
    {"unicode escapes as UTF-8", R"(["\u00e9\u20ac\ud83d\ude00"])", "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]"},
    {"raw UTF-8 kept", "[\"\xC3\xA9\"]", "[\"\xC3\xA9\"]"},
    {"words", "[true,false,null]", "[true,false,null]"},
    {"integer extremes", "[-9223372036854775808,9223372036854775807,0,-0]",
     "[-9223372036854775808,9223372036854775807,0,0]"},
    {"names sorted as bytes past ASCII", "{\"\xC3\xA9\":1,\"z\":2}", "{\"z\":2,\"\xC3\xA9\":1}"},
    {"nested objects sorted at every depth", R"({"z":{"y":1,"x":[{"b":1,"a":0}]}})",
     R"({"z":{"x":[{"a":0,"b":1}],"y":1}})"},
};

TEST(JsonTest, ReadsAndWritesTheCanonicalForm) {
  for (const SCanonicalCase& c : kCanonicalCases) {
    SCOPED_TRACE(c.name);
    SJsonValue value;
    SJsonError error;
    // The offset is streamed only so that a failing case shows where reading stopped.
    ASSERT_TRUE(ParseJson(c.text, &value, &error)) << "offset " << error.offset;
    EXPECT_EQ(CanonicalJson(value), c.canonical);
    // Written as a file holds it, it reads back to the same value; the
    // canonical form itself keeps control bytes raw, which JSON readers
    // refuse.
    SJsonValue again;
    // The error out-parameter may be left out of ParseJson, as this call does.
    ASSERT_TRUE(ParseJson(JsonText(value), &again));
    EXPECT_EQ(CanonicalJson(again), c.canonical);
  }
}

TEST(JsonTest, FileTextEscapesControlBytesTheCanonicalFormKeepsRaw) {
  SJsonValue value = SJsonValue::Object();
  // The explicit length 9 covers these nine bytes: a, newline, b, CR, tab, 0x01, 0x1F, the quote
  // and the backslash.
  value.Set("pem\n", SJsonValue::String(std::string("a\nb\r\t\x01\x1f\"\\", 9)));
  EXPECT_EQ(JsonText(value), R"({"pem\n":"a\nb\r\t\u0001\u001f\"\\"})");
  // The canonical form escapes only the quote and the backslash, in names as well as in values;
  // newline, CR, tab and the other control bytes stay raw.
  EXPECT_EQ(CanonicalJson(value), std::string("{\"pem\n\":\"a\nb\r\t\x01\x1f\\\"\\\\\"}"));
  SJsonValue again;
  // A raw control byte inside a string is a kBadString fault (see "raw control byte" below), so
  // the canonical text does not read back.
  EXPECT_FALSE(ParseJson(CanonicalJson(value), &again));
}

// Text that must be refused, why, and where.
struct SMalformedCase {
  const char* name;
  std::string text;
  SJsonFault fault;
  size_t offset;
};

const SMalformedCase kMalformedCases[] = {
    {"empty", "", SJsonFault::kSyntax, 0},
    {"text after the value", "{} x", SJsonFault::kSyntax, 3},
    {"two values", "1 2", SJsonFault::kSyntax, 2},
    {"trailing comma in an object", R"({"a":1,})", SJsonFault::kSyntax, 7},
    {"trailing comma in an array", "[1,]", SJsonFault::kSyntax, 3},
    {"missing colon", R"({"a" 1})", SJsonFault::kSyntax, 5},
    {"unquoted name", "{a:1}", SJsonFault::kSyntax, 1},
    {"unfinished object", R"({"a":1)", SJsonFault::kSyntax, 6},
    {"unfinished array", "[1", SJsonFault::kSyntax, 2},
    {"misspelt word", "[tru]", SJsonFault::kSyntax, 1},
    {"fraction", "[1.5]", SJsonFault::kBadNumber, 2},
    {"exponent", "[1e3]", SJsonFault::kBadNumber, 2},
    {"leading zero", "[01]", SJsonFault::kBadNumber, 1},
    {"plus sign", "[+1]", SJsonFault::kSyntax, 1},
    {"bare minus", "[-]", SJsonFault::kSyntax, 2},
    {"beyond int64", "[9223372036854775808]", SJsonFault::kBadNumber, 1},
    {"below int64", "[-9223372036854775809]", SJsonFault::kBadNumber, 1},
    {"unfinished string", "[\"ab", SJsonFault::kBadString, 4},
    {"raw control byte", "[\"a\nb\"]", SJsonFault::kBadString, 3},
    {"unknown escape", R"(["\x"])", SJsonFault::kBadString, 3},
    {"short unicode escape", R"(["\u12"])", SJsonFault::kBadString, 4},
    {"lone low surrogate", R"(["\udc00"])", SJsonFault::kBadString, 8},
    {"lone high surrogate", R"(["\ud800x"])", SJsonFault::kBadString, 8},
    {"high surrogate before a non-surrogate", R"(["\ud800\u0041"])", SJsonFault::kBadString, 14},
    {"invalid UTF-8 byte", "[\"\xFF\"]", SJsonFault::kBadString, 2},
    {"overlong UTF-8", "[\"\xC0\xAF\"]", SJsonFault::kBadString, 2},
    {"UTF-8 surrogate", "[\"\xED\xA0\x80\"]", SJsonFault::kBadString, 2},
    {"truncated UTF-8", "[\"\xE2\x82\"]", SJsonFault::kBadString, 2},
    {"beyond U+10FFFF", "[\"\xF4\x90\x80\x80\"]", SJsonFault::kBadString, 2},
    {"a name given twice", R"({"a":1,"b":2,"a":3})", SJsonFault::kDuplicateName, 13},
    {"a name given twice by escape", R"({"a":1,"\u0061":3})", SJsonFault::kDuplicateName, 7},
};

TEST(JsonTest, RefusesMalformedTextWithTheFirstErrorAndItsOffset) {
  for (const SMalformedCase& c : kMalformedCases) {
    SCOPED_TRACE(c.name);
    // The value starts as a non-default integer, so the check after a failed read shows the value
    // was not overwritten.
    SJsonValue value = SJsonValue::Integer(7);
    SJsonError error;
    EXPECT_FALSE(ParseJson(c.text, &value, &error));
    EXPECT_EQ(error.fault, c.fault);
    EXPECT_EQ(error.offset, c.offset);
    // The value given is left as it was.
    EXPECT_TRUE(value.IsInteger());
  }
}

TEST(JsonTest, HoldsToItsDepthAndSizeLimits) {
  // 32 nested arrays are accepted. With 33, the 33rd "[" sits at index 32, and that is where
  // kTooDeep is reported.
  const std::string deep32 = std::string(32, '[') + std::string(32, ']');
  const std::string deep33 = std::string(33, '[') + std::string(33, ']');
  SJsonValue value;
  SJsonError error;
  EXPECT_TRUE(ParseJson(deep32, &value, &error));
  EXPECT_FALSE(ParseJson(deep33, &value, &error));
  EXPECT_EQ(error.fault, SJsonFault::kTooDeep);
  EXPECT_EQ(error.offset, 32u);
  // Far deeper than the stack would take without the limit.
  const std::string deepObjects = [] {
    std::string text;
    // The text is 100000 opened objects and never closed. The fault is kTooDeep rather than a
    // syntax error, so the depth check fires before the missing closers are reached.
    for (int i = 0; i < 100000; ++i) text += "{\"a\":";
    return text;
  }();
  EXPECT_FALSE(ParseJson(deepObjects, &value, &error));
  EXPECT_EQ(error.fault, SJsonFault::kTooDeep);

  // The fourth argument caps the text length: "[1,2]" is exactly 5 bytes and passes. The 6-byte
  // text is refused as kTooLong even though its extra byte is only whitespace.
  EXPECT_TRUE(ParseJson("[1,2]", &value, &error, 5));
  EXPECT_FALSE(ParseJson("[1,2] ", &value, &error, 5));
  EXPECT_EQ(error.fault, SJsonFault::kTooLong);
}

TEST(JsonTest, BuildsValuesWithSortedMembers) {
  SJsonValue object = SJsonValue::Object();
  object.Set("z", SJsonValue::String("q\"\\"));
  object.Set("a", SJsonValue::Integer(-3));
  SJsonValue list = SJsonValue::Array();
  list.Append(SJsonValue::Bool(true));
  // A default-constructed SJsonValue writes as null.
  list.Append(SJsonValue());
  object.Set("m", list);
  // Set on a name already present replaces its value, so "a" stays a single member, holding 4.
  object.Set("a", SJsonValue::Integer(4));  // replaces
  EXPECT_EQ(CanonicalJson(object), R"({"a":4,"m":[true,null],"z":"q\"\\"})");
  ASSERT_NE(object.Find("m"), nullptr);
  EXPECT_EQ(object.Find("m")->Elements().size(), 2u);
  EXPECT_EQ(object.Find("b"), nullptr);
}

}  // namespace
