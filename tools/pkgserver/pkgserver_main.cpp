// Entry point of pkgserver.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tools/pkgserver/pkgserver.h"

int main(int argc, char** argv) {
  // Drops the program name. Environment lookups go straight to getenv, and the CGI request and
  // response are the standard streams.
  std::vector<std::string> args(argv + 1, argv + argc);
  return pkgserver::Run(
      args, [](const char* name) -> const char* { return std::getenv(name); }, std::cin,
      std::cout, std::cerr);
}
