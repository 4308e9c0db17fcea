#include "framework/program_starter.h"

// The rules of the C runtime's command-line parser: backslashes are literal
// except in front of a double quote, where 2n of them mean n and 2n+1 mean n
// followed by a literal quote.
SString QuoteCommandLineArgument(const SString& argument) {
  SString quoted("\"");
  int backslashes = 0;
  for (int i = 0; i < argument.GetLength(); ++i) {
    const char c = argument[i];
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Double the run before the quote, then escape the quote itself.
      for (int k = 0; k < 2 * backslashes + 1; ++k) quoted += '\\';
    } else {
      for (int k = 0; k < backslashes; ++k) quoted += '\\';
    }
    backslashes = 0;
    quoted += c;
  }
  // A run at the end stands before the closing quote: doubled.
  for (int k = 0; k < 2 * backslashes; ++k) quoted += '\\';
  quoted += '"';
  return quoted;
}
