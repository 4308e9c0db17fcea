// engine_bench: the driver behind bench/engine_install_bench.sh.
//
//   engine_bench generate DIR FILES MIB SEED [small]
//       writes a product tree of FILES files and about MIB MiB below DIR:
//       mostly small files (a few bytes to 20 KB) and, unless "small", one
//       in 500 of several MiB; half text and half random bytes, in nested
//       folders;
//   engine_bench install ARCHIVE DEST
//       installs the fileset of the pack list archive ARCHIVE into the
//       existing folder DEST, as the installer does (walk, unpack, commit,
//       finish);
//   engine_bench install-durable ARCHIVE DEST
//       the same, crash-safe as the installer makes it: with its journal,
//       the new files synced before the renames and the folders after;
//   engine_bench fetch ARCHIVE DEST URL ARCHIVE_ID MAX_FETCHES
//       the same, with the items fetched from the package server at URL,
//       at most MAX_FETCHES at once.
// Each prints one line: items installed and seconds taken.
#ifndef ORVA_TOOLS_ENGINE_BENCH_ENGINE_BENCH_H_
#define ORVA_TOOLS_ENGINE_BENCH_ENGINE_BENCH_H_

#include <ostream>
#include <string>
#include <vector>

namespace engine_bench {

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace engine_bench

#endif  // ORVA_TOOLS_ENGINE_BENCH_ENGINE_BENCH_H_
