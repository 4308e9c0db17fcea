#include "framework/run_log.h"

// The program's texts are UTF-8 already (the wide Windows API is converted
// at its calls, wide_text_win32.h).
std::string RunLogUtf8(const SString& text) {
  return std::string(text.c_str(), static_cast<size_t>(text.GetLength()));
}
