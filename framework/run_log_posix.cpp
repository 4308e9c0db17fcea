#include "framework/run_log.h"

// Paths and texts are UTF-8 bytes already.
std::string RunLogUtf8(const SString& text) {
  return std::string(text.c_str(), static_cast<size_t>(text.GetLength()));
}
