#!/usr/bin/env python3
"""Generates the string table from resources/strings.txt.

Input: one entry a line, "ID<blanks>NAME<blanks>TEXT". NAME is the entry's
name in code: the generated header defines kStr + NAME as the id. TEXT may use the escapes \\r, \\n,
\\t, \\\\ and \\". A line may carry a platform tag after the ID, "[win32]" or
"[posix]", for texts that differ between the builds (file names). Lines that
are empty or start with "#" are skipped. An id may appear once, or once per
platform tag; a text may hold at most 1023 characters (the loader's limit).

Output (into the folder given as second argument):
  strings.rc             STRINGTABLE for the Windows resource compiler, in
                         UTF-8 with "#pragma code_page(65001)", so that the
                         resource holds every text as UTF-16 whatever its
                         script
  string_table_data.cpp  the compiled-in table for the Linux build (on Windows
                         it is compiled too but holds nothing: LoadStringW reads
                         the resource and the program converts it to UTF-8)
  string_ids.h           one named constant per id, the only place code takes
                         string ids from
"""
import os
import re
import sys

LINE = re.compile(r'^(\d+)\s+([A-Z][A-Za-z0-9]*)\s+(?:\[(win32|posix)\]\s+)?(.*)$')
# The program's texts are UTF-8 and load into a 1024-byte buffer: longer
# texts would be cut short.
MAX_TEXT = 1023
ESCAPES = {'r': '\r', 'n': '\n', 't': '\t', '\\': '\\', '"': '"'}


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == '\\':
            if i + 1 >= len(text) or text[i + 1] not in ESCAPES:
                sys.exit('%s: bad escape in %r' % (where, text))
            out.append(ESCAPES[text[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def read_table(path, platform, names=None):
    """Texts of `platform` by id; fills `names` (id -> name) when given."""
    table = {}
    seen = {}
    by_name = {}
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip('\r\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            m = LINE.match(line)
            where = '%s:%d' % (path, number)
            if not m:
                sys.exit('%s: cannot read %r' % (where, line))
            ident, name, tag, text = int(m.group(1)), m.group(2), m.group(3), m.group(4)
            # One name per id, and each name for one id only.
            if by_name.setdefault(name, ident) != ident:
                sys.exit('%s: name %s is used for ids %d and %d' % (where, name, by_name[name], ident))
            if names is not None:
                if names.setdefault(ident, name) != name:
                    sys.exit('%s: id %d has two names' % (where, ident))
            if ident > 32767:
                sys.exit('%s: id %d is above 32767' % (where, ident))
            # An id has either one untagged text or at most one text per build.
            tags = seen.setdefault(ident, set())
            if None in tags or (tag is None and tags) or tag in tags:
                sys.exit('%s: id %d appears twice' % (where, ident))
            tags.add(tag)
            text = unescape(text, where)
            if len(text.encode('utf-8')) > MAX_TEXT:
                sys.exit('%s: text of id %d is longer than %d characters' % (where, ident, MAX_TEXT))
            if tag is None or tag == platform:
                table[ident] = text
    return table


def c_literal(text):
    out = []
    for ch in text.encode('utf-8'):
        if ch == 0x5C:
            out.append('\\\\')
        elif ch == 0x22:
            out.append('\\"')
        elif 0x20 <= ch < 0x7F and ch != 0x3F:  # '?' escaped against trigraphs
            out.append(chr(ch))
        else:
            out.append('\\%03o' % ch)
    return '"' + ''.join(out) + '"'


def rc_literal(text):
    # Characters beyond ASCII go as they are: the file is UTF-8 and says so.
    out = []
    for c in text:
        ch = ord(c)
        if ch >= 0x80:
            out.append(c)
        elif ch == 0x22:
            out.append('""')
        elif ch == 0x5C:
            out.append('\\\\')
        elif ch == 0x0D:
            out.append('\\r')
        elif ch == 0x0A:
            out.append('\\n')
        elif ch == 0x09:
            out.append('\\t')
        elif 0x20 <= ch < 0x7F:
            out.append(chr(ch))
        else:
            out.append('\\%03o' % ch)
    return '"' + ''.join(out) + '"'


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    with open(path, 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)


def main():
    source, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    names = {}
    posix = read_table(source, 'posix', names)
    win32 = read_table(source, 'win32')

    rc = ['// Generated from resources/strings.txt: do not edit.', '#pragma code_page(65001)',
          'STRINGTABLE', 'BEGIN']
    for ident in sorted(win32):
        rc.append('  %d, %s' % (ident, rc_literal(win32[ident])))
    rc.append('END')
    write_if_changed(os.path.join(out_dir, 'strings.rc'), '\n'.join(rc) + '\n')

    cpp = ['// Generated from resources/strings.txt: do not edit.',
           '#include "framework/string_table_data.h"', '',
           '#if defined(_WIN32)',
           'const StringTableEntry kStringTable[] = {{-1, ""}};',
           'const int kStringTableSize = 0;',
           '#else',
           'const StringTableEntry kStringTable[] = {']
    for ident in sorted(posix):
        cpp.append('    {%d, %s},' % (ident, c_literal(posix[ident])))
    cpp += ['};', 'const int kStringTableSize = %d;' % len(posix), '#endif', '']
    write_if_changed(os.path.join(out_dir, 'string_table_data.cpp'), '\n'.join(cpp))

    ids = ['// Generated from resources/strings.txt: do not edit.',
           '// The string-table ids by name: SString(kStrName) loads the text.',
           '#ifndef ORVA_GENERATED_STRING_IDS_H_', '#define ORVA_GENERATED_STRING_IDS_H_', '']
    for ident in sorted(names):
        ids.append('constexpr int kStr%s = %d;' % (names[ident], ident))
    ids += ['', '#endif  // ORVA_GENERATED_STRING_IDS_H_', '']
    write_if_changed(os.path.join(out_dir, 'string_ids.h'), '\n'.join(ids))


if __name__ == '__main__':
    main()
