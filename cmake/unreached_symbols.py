#!/usr/bin/env python3
"""Fails the link of a program whose kept code calls a function it points at abort().

The rename helper's link points a few C runtime functions that only its
unreached code names at abort() (cmake/OrvaShippedSize.cmake). Should a
change make the helper reach one of them, the program would end where it
used to format or read a number; this check turns that into a failed build.

  unreached_symbols.py OBJDUMP LINK_MAP SYMBOL...

LINK_MAP is the linker's map (-Wl,-Map), read in the folder the link ran
in; SYMBOL is a name as the object files hold it (___mingw_vsnprintf). Every
section of an object the link took in that refers to a SYMBOL must be among
the map's discarded input sections.
"""
import re
import subprocess
import sys

# "FILE" as the map names an object: "lib.a(member.obj)" or a plain path.
ENTRY = re.compile(r"^ (\S+)(?:\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(\S.*))?$")
CONTINUED = re.compile(r"^\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(\S.*)$")


def read_map(path):
    """The archive members the link took in ("lib.a(member.obj)"), and the
    discarded sections as (file, section) pairs."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    members = set()
    discarded = set()
    part = None
    pending = None
    for line in lines:
        if line.startswith("Archive member included"):
            part = "members"
            continue
        if line.startswith("Discarded input sections"):
            part = "discarded"
            continue
        if line.startswith("Memory Configuration"):
            break
        if part == "members":
            m = re.match(r"^(\S+\.a\(\S+\))$", line)
            if m:
                members.add(m.group(1))
        elif part == "discarded":
            # An entry is " SECTION ADDRESS SIZE FILE", the section's name
            # alone on its line when it is long.
            if pending is not None:
                m = CONTINUED.match(line)
                if m:
                    discarded.add((m.group(1).strip(), pending))
                pending = None
                continue
            m = ENTRY.match(line)
            if m:
                if m.group(2):
                    discarded.add((m.group(2).strip(), m.group(1)))
                else:
                    pending = m.group(1)
    return members, discarded


def referring_sections(objdump, archive, symbols):
    """(archive(member), section, symbol) for each section of the archive's
    members with a relocation against one of `symbols`."""
    out = subprocess.run([objdump, "-r", archive], capture_output=True, text=True,
                         check=True).stdout
    found = set()
    member = section = None
    for line in out.split("\n"):
        m = re.match(r"^(\S+):\s+file format", line)
        if m:
            member = m.group(1)
            continue
        m = re.match(r"^RELOCATION RECORDS FOR \[(.*)\]:", line)
        if m:
            section = m.group(1)
            continue
        fields = line.split()
        if member and section and len(fields) >= 3 and fields[-1] in symbols:
            found.add((f"{archive}({member})", section, fields[-1]))
    return found


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    objdump, link_map, symbols = argv[1], argv[2], set(argv[3:])
    members, discarded = read_map(link_map)
    archives = sorted({m[:m.index("(")] for m in members})
    kept = []
    for archive in archives:
        for file, section, symbol in sorted(referring_sections(objdump, archive, symbols)):
            if file in members and (file, section) not in discarded:
                kept.append((file, section, symbol))
    if kept:
        for file, section, symbol in kept:
            print(f"unreached_symbols.py: {file} keeps {section}, which calls {symbol}: "
                  "this program points that at abort()", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main(sys.argv)
