// Entry point of pkgload.
#include <iostream>
#include <string>
#include <vector>

#include "tools/pkgload/pkgload.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return pkgload::Run(args, std::cout, std::cerr);
}
