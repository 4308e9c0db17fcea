// Checks on the texts that the package server copies from its repository
// and from requests into pack list text, URLs and its log.
//
// Pack list text is scanned from "<" to ">" with values in double quotes, so
// a stray quote or angle bracket in a copied text would change the list the
// client reads. Everything copied is checked against these rules first;
// nothing is escaped or repaired.
#ifndef ORVA_TOOLS_REPOSITORY_FORMAT_TEXT_RULES_H_
#define ORVA_TOOLS_REPOSITORY_FORMAT_TEXT_RULES_H_

#include <string>
#include <string_view>

namespace pkgserver {

// A value written inside double quotes as it is (product code and name):
// no control bytes, no DEL, no double quote, "<" or ">".
bool IsPlainAttributeValue(std::string_view text);

// Attribute text appended to an element (a manifest's attrs and archive
// lines): no control bytes, no "<" or ">", and its double quotes pair up.
bool IsAttributeText(std::string_view text);

// An archive's identifier, the stem of its file name: letters, digits, ".",
// "_" and "-", not starting with ".". It is a URL anchor and a file name.
bool IsArchiveStem(std::string_view stem);

// A product code: a plain attribute value that is also a safe file name on
// every system (the installer makes folders and files from it): not a
// Windows device name and not ending in a dot or a blank.
bool IsProductCode(std::string_view code);

// A version as a manifest gives it: one or two digits, optionally "." and
// one or two digits.
bool IsVersionText(std::string_view text);

// A Host header or host:port the server may write into its own URL: a name
// of letters, digits, "." and "-", or an IPv6 address in brackets, then
// optionally ":" and up to five digits. The part before the port is at
// most 255 characters.
bool IsHostText(std::string_view host);

// The path of a URL: starts with "/", then letters, digits and "/._~-".
bool IsUrlPath(std::string_view path);

// A request field made fit for a one-line log: bytes below 0x21, from 0x7F
// up, and "%" become "%" and two hex digits; long texts are cut with "...".
std::string ForLog(std::string_view text);

}  // namespace pkgserver

#endif  // ORVA_TOOLS_REPOSITORY_FORMAT_TEXT_RULES_H_
