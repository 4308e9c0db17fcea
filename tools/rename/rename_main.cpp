// Entry point of the rename helper (see rename_helper.h).
#include "tools/rename/rename_helper.h"

int main(int argc, char** argv) { return rename_tool::Main(argc, argv); }
