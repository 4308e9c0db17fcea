// Entry point of pkatool.
#include <iostream>
#include <string>
#include <vector>

#include "tools/pkatool/pkatool.h"

// Hands pkatool::Run every argument after the program name, and returns its status as the exit
// code.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return pkatool::Run(args, std::cout, std::cerr);
}
