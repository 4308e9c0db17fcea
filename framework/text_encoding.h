// Text encodings: the program's one internal text form is UTF-8.
//
// Every text the program holds (names from lists and archives, paths,
// strings of the string table) is UTF-8. Text arrives in other forms only at
// two edges, and is converted there:
//   - list text (pack lists, product descriptions, hand-off lists) declares
//     UTF-8 with a byte-order mark (EF BB BF) as its first three bytes. Text
//     without the mark is older text in an 8-bit code page: the system's
//     ANSI code page on Windows (what such a list meant there all along), and
//     on Linux, which has no such code page, Windows-1252 (Western European,
//     the code page most Windows-made lists were written in). DecodeListText
//     is the one place that turns list text into UTF-8.
//   - the Windows API, whose wide (UTF-16) forms the Windows build calls
//     (framework/wide_text_win32.h).
// A list that declares UTF-8 but holds a byte sequence that is not UTF-8 is
// refused whole: a damaged name must not become some other name on disk.
#ifndef ORVA_FRAMEWORK_TEXT_ENCODING_H_
#define ORVA_FRAMEWORK_TEXT_ENCODING_H_

#include <string>
#include <string_view>

// The UTF-8 byte-order mark that declares a list's text UTF-8.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Whether `text` starts with kUtf8ByteOrderMark.
bool HasUtf8ByteOrderMark(std::string_view text);

// Whether `text` is well-formed UTF-8: no stray continuation byte, no
// truncated sequence, no overlong form, no encoded surrogate (U+D800 to
// U+DFFF) and nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Windows-1252 bytes as UTF-8. The five bytes the code page leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same
// number, as Windows' own conversion makes them, so every byte maps to one
// character and nothing is lost.
std::string Windows1252ToUtf8(std::string_view text);

// Text in the system's 8-bit ANSI code page as UTF-8: Windows converts with
// the code page the system uses for ANSI text (CP_ACP); Linux takes
// Windows-1252 (Windows1252ToUtf8).
std::string AnsiToUtf8(std::string_view text);

// List text as UTF-8. Text that starts with kUtf8ByteOrderMark loses the mark
// and must be valid UTF-8 (false otherwise, `utf8` emptied); any other text
// is converted with AnsiToUtf8 and always succeeds.
bool DecodeListText(std::string_view bytes, std::string* utf8);

#endif  // ORVA_FRAMEWORK_TEXT_ENCODING_H_
