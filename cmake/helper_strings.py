#!/usr/bin/env python3
"""The rename helper's own string table: the few texts it reads, not all.

The Windows helper reads its texts from its own resources. English's whole
table would be half of the program, so it carries only the strings named
in its build (cmake/OrvaTargets.cmake); a missing one would read as empty
text (an empty folder name, an empty error line), so the build also checks
the list after each link.

  helper_strings.py table STRING_IDS_H STRINGS_EN_RC OUT_RC NAME...
      writes OUT_RC: the entries of STRINGS_EN_RC named (kStrNAME) in the list.
  helper_strings.py check LINK_MAP SOURCE_ROOT NAME...
      fails when a source file of an object the link took in (from the
      linker's map) names a string (kStrNAME) that the list lacks. Objects
      are known by file name alone: a name that two folders share counts
      for both, which errs on the side of a longer list.
"""
import os
import re
import sys

NAME = re.compile(r"\bkStr([A-Z]\w*)")


def string_ids(header):
    ids = {}
    with open(header, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"constexpr int kStr(\w+) = (\d+);", line)
            if m:
                ids[m.group(1)] = int(m.group(2))
    return ids


def write_table(header, rc, out, names):
    ids = string_ids(header)
    unknown = [n for n in names if n not in ids]
    if unknown:
        sys.exit("helper_strings.py: no such string: " + ", ".join(unknown))
    wanted = {ids[n] for n in names}
    lines = []
    with open(rc, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\s*(\d+),", line)
            if m is None or int(m.group(1)) in wanted:
                lines.append(line)
    text = "".join(lines)
    # Rewritten only when different, so the resources are not rebuilt for
    # nothing.
    if not os.path.exists(out) or open(out, encoding="utf-8").read() != text:
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)


def linked_sources(link_map, root):
    """The product sources (X.cpp) of the objects (X.cpp.obj) the link took in."""
    with open(link_map, encoding="utf-8", errors="replace") as f:
        objects = set(re.findall(r"([\w.+-]+)\.cpp\.obj", f.read()))
    sources = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
        for name in files:
            if name.endswith(".cpp") and name[:-4] in objects:
                sources.append(os.path.join(folder, name))
    return sources


def check(link_map, root, names):
    listed = set(names)
    missing = {}
    for source in linked_sources(link_map, root):
        with open(source, encoding="utf-8") as f:
            for used in NAME.findall(f.read()):
                if used not in listed:
                    missing.setdefault(used, os.path.relpath(source, root))
    if missing:
        for used, source in sorted(missing.items()):
            print(f"helper_strings.py: {source} uses kStr{used}, which the rename helper's "
                  "string list (cmake/OrvaTargets.cmake) lacks", file=sys.stderr)
        sys.exit(1)


def main(argv):
    if len(argv) >= 5 and argv[1] == "table":
        write_table(argv[2], argv[3], argv[4], argv[5:])
    elif len(argv) >= 4 and argv[1] == "check":
        check(argv[2], argv[3], argv[4:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
