/*
 * Trims blanks, then keeps either the quoted part after a leading quote or the whole text.
 */
#include "framework/document_opener.h"

SString DocumentPathFromText(const SString& text) {
  SString trimmed = text;
  trimmed.Trim();
  if (!trimmed.StartsWith("\"")) return trimmed;
  SString rest = trimmed.Mid(1);
  int close = rest.Find('"');
  return close < 0 ? rest : rest.Left(close);
}
