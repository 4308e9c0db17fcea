/*
 * Returns argv[index], already UTF-8, or an empty SString when out of range.
 */
#include "tools/rename/argument_text.h"

namespace rename_tool {

SString ArgumentText(int argc, char** argv, int index) {
  return index >= 0 && index < argc ? SString(argv[index]) : SString();
}

}  // namespace rename_tool
