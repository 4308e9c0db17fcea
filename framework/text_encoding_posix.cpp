#include "framework/text_encoding.h"

// Linux has no ANSI code page: text that does not declare UTF-8 is read as
// Windows-1252, the code page most lists written on Windows used.
std::string AnsiToUtf8(std::string_view text) { return Windows1252ToUtf8(text); }
