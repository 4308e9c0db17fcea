#!/usr/bin/env python3
"""Checks that every source includes only its own layer and the layers below.

The layer order is written once, in LAYERS below; the README's list of layers
is generated from it (--readme prints it) and checked against it.

  python3 scripts/check_layers.py [ROOT]     check ROOT (default: the repository)
  python3 scripts/check_layers.py --readme   print the README's layer lines
  python3 scripts/check_layers.py --self-test

Rules: a file in a layer's folder may include files of its own layer and of
lower layers. Test files (*_test.cpp, *_for_test.h) may also include tests/
and the tools, which tests run as the real parts (an archive built by
pkatool, a real pkgserver).
Product files never include a *_for_test.h. Each tool under tools/ is a layer
of its own above app/, so one tool never includes another; the shared formats
in tools/repository_format/ sit below the other tools. The generated
string_ids.h and resources/ are below everything. fuzz/, bench/ and demo/ are
not checked: they sit above everything (demo/ is a product of its own).
"""
import os
import re
import sys
import tempfile

# Lowest first: (folders, what the layer holds).
LAYERS = [
    (["framework"], "strings, files, streams, event queue, threads, system services"),
    (["framework/ui", "framework/ui/text", "framework/ui/win32"],
     "the toolkit, the application object and its text and Win32 backends"),
    (["packlist"], "pack lists, binary filesets, the archive and frame scrambling"),
    (["net"], "URLs, the HTTP client, package requests, the transfer window"),
    (["registry"], "the installed-product registry"),
    (["install"], "the engine: fetching, unpacking, placing, removing, shortcuts, signatures"),
    (["app/state"], "the run's state, its options, the install location, exit codes, verb texts, hand-off list names"),
    (["app/trust"], "the publisher's signature checks"),
    (["app/records"], "uninstall records, the list scan, the journal format and lock"),
    (["app/passes"], "install, uninstall, self-update, launch, the run journal and recovery"),
    (["app/pages"], "the choice page, component tree, space check, progress figures, window"),
    (["app/run"], "the run sequence: server and product steps, the application"),
    (["app"], "the installer's entry points"),
    (["tools/repository_format"], "formats more than one tool reads"),
    (["tools/*"], "each tool (pkatool, pkgserver, rename, ...), none including another"),
]
ALWAYS_ALLOWED = re.compile(r"^(string_ids\.h|resources/)")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE = re.compile(r"\.(h|cpp)$")


def is_test(path):
    return path.endswith("_test.cpp") or path.endswith("_for_test.h")


def layer_of(folder):
    """(rank, name) of the layer that holds `folder`, or None when unchecked."""
    for rank, (folders, _) in enumerate(LAYERS):
        for f in folders:
            if f == folder:
                return rank, folder
            if f.endswith("/*") and os.path.dirname(folder) == f[:-2]:
                return rank, folder  # each tool is a layer of its own
    return None


def allowed(source, target):
    """None when `source` may include `target`, else why not."""
    if ALWAYS_ALLOWED.match(target) or "/" not in target:
        return None
    test = is_test(source)
    if target.endswith("_for_test.h") and not test:
        return f"includes {target}, a test helper, in product code"
    if target.startswith("tests/"):
        return None if test else f"includes {target}, a test helper, in product code"
    if test and target.startswith("tools/"):
        return None
    mine = layer_of(os.path.dirname(source))
    theirs = layer_of(os.path.dirname(target))
    if mine is None or theirs is None:
        return None if mine is None else f"includes {target}, which sits in no layer"
    if theirs[0] < mine[0]:
        return None
    if theirs[0] == mine[0] and (theirs[1] == mine[1] or not LAYERS[mine[0]][0][0].endswith("*")):
        return None
    return f"includes {target}, which sits above {mine[1]}"


def check(root):
    faults = []
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        dirs[:] = [d for d in dirs if not d.startswith(".") and not (rel == "." and d == "build")]
        if rel == "." or layer_of(rel) is None:
            continue
        for name in sorted(files):
            if not SOURCE.search(name):
                continue
            path = f"{rel}/{name}"
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        why = allowed(path, m.group(1))
                        if why:
                            faults.append(f"{path}:{number} {why}")
    return faults


def readme_lines():
    return [f"{i + 1}. `{'`, `'.join(fs)}`: {what}" for i, (fs, what) in enumerate(LAYERS)]


def check_readme(root):
    path = os.path.join(root, "README.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"<!-- layers -->\n(.*?)<!-- /layers -->", text, re.S)
    want = "\n".join(readme_lines()) + "\n"
    if not m:
        return ["README.md: no <!-- layers --> block"]
    if m.group(1) != want:
        return ["README.md: the layer lines differ from scripts/check_layers.py "
                "(print them with --readme)"]
    return []


def self_test():
    cases = [  # (file, text, expected fault or None)
        ("install/a.cpp", '#include "framework/b.h"\n', None),
        ("framework/b.h", '#include "install/a.h"\n', "framework/b.h:1 includes install/a.h, which sits above framework"),
        ("app/records/c.cpp", '#include "app/passes/d.h"\n', "app/records/c.cpp:1 includes app/passes/d.h, which sits above app/records"),
        ("app/records/c_test.cpp", '#include "tests/test_util.h"\n', None),
        ("app/records/e.cpp", '#include "install/f_for_test.h"\n', "app/records/e.cpp:1 includes install/f_for_test.h, a test helper, in product code"),
        ("tools/one/g.cpp", '#include "tools/two/h.h"\n', "tools/one/g.cpp:1 includes tools/two/h.h, which sits above tools/one"),
        ("tools/one/i.cpp", '#include "tools/repository_format/j.h"\n', None),
        ("install/m_posix_test.cpp", '#include "tools/two/h.h"\n', None),
        ("framework/ui/k.cpp", '#include "framework/ui/text/l.h"\n', None),
    ]
    ok = True
    for path, text, want in cases:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, os.path.dirname(path)))
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
            got = check(root)
            if got != ([want] if want else []):
                print(f"self-test {path}: expected {want!r}, got {got!r}")
                ok = False
    return ok


def main(argv):
    if argv[1:] == ["--readme"]:
        print("\n".join(readme_lines()))
        return 0
    if argv[1:] == ["--self-test"]:
        return 0 if self_test() else 1
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = check(root) + check_readme(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
