/*
 * Hands the arguments after the program name, with the standard streams, to Run.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/engine_bench/engine_bench.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return engine_bench::Run(args, std::cout, std::cerr);
}
