#!/usr/bin/env python3
"""Generates the string table from resources/strings.txt and its translations.

Input: resources/strings.txt, the English table, and beside
it one table per language, strings.TAG.txt (all UTF-8; TAG as in LANGUAGES
below). Each holds one entry a line, "ID<blanks>NAME<blanks>TEXT". NAME is the
entry's name in code: the generated header defines kStr + NAME as the id. TEXT
may use the escapes \\r, \\n, \\t, \\\\ and \\". A line may carry a platform tag
after the NAME, "[win32]" or "[posix]", for texts that differ between the
builds (file names). Lines that are empty or start with "#" are skipped. An id
may appear once, or once per platform tag; a text may hold at most 1023
characters (the loader's limit; on Linux 1023 bytes of UTF-8).
scripts/check_strings.py checks that the translations hold the same ids,
names and placeholders as English.

Beside the translations the generator makes one more table, the pseudo-
language "qps" (PSEUDO below): every English text about 40 % longer, its
letters accented and the whole in brackets, so that a page shows at once a
text cut short, a control too narrow for a longer language or a text the
table never reaches. It is made here from English, never written by hand;
--language qps is the only way to it.

Output (into the folder given as second argument):
  strings_en.rc          English's STRINGTABLE alone (the rename helper's)
  strings.rc             one STRINGTABLE per language for the Windows resource
                         compiler, each under the LANGUAGE of its table, in
                         UTF-8 with "#pragma code_page(65001)" so that the
                         resource holds every text as UTF-16 whatever its
                         script (the loader asks for the chosen language's
                         block and falls back to English's)
  string_table_data.cpp  the compiled-in tables of the Linux build, English
                         first (on Windows it holds only the languages' tags
                         and language ids: the texts are resources)
  string_ids.h           one named constant per id, the only place code takes
                         string ids from
"""
import glob
import os
import re
import sys

LINE = re.compile(r'^(\d+)\s+([A-Z][A-Za-z0-9]*)\s+(?:\[(win32|posix)\]\s+)?(.*)$')
# The program's texts are UTF-8 and load into a 1024-byte buffer: longer
# texts would be cut short.
MAX_TEXT = 1023
ESCAPES = {'r': '\r', 'n': '\n', 't': '\t', '\\': '\\', '"': '"'}

# The languages, English first: the tag that names the table file and that
# --language takes, and the Windows language id (primary | sub << 10) its
# STRINGTABLE is filed under.
LANGUAGES = [
    ('en', 0x0409),
    ('de', 0x0407),
    ('fr', 0x040C),
    ('es', 0x0C0A),
    ('it', 0x0410),
    ('pt-BR', 0x0416),
    ('ru', 0x0419),
    ('pl', 0x0415),
    ('ja', 0x0411),
    ('zh-Hans', 0x0804),
    ('ko', 0x0412),
    ('tr', 0x041F),
    ('ar', 0x0401),
    ('he', 0x040D),
]

# The pseudo-language: its tag and the Windows language id of the system's
# own pseudo-locale. The language loader never picks it from the user's
# settings, only from --language.
PSEUDO = ('qps', 0x0501)

# Texts every table keeps as English's (the translations' head comment says
# the same): names of files, folders, programs and hosts, pkatool's texts,
# the run log's lines and the rename helper's one-line failures.
PSEUDO_KEEP = [(4401, 4402), (20002, 20003), (32750, 32761), (7000, 7099),
               (23220, 23222), (23270, 23282), (23360, 23379), (21000, 21099), (21121, 21121),
               (23011, 23011), (23160, 23163), (23225, 23225), (23340, 23342),
               (23440, 23456), (23490, 23497), (23400, 23409), (23380, 23383), (23520, 23549),
               (22800, 22899)]
# Words kept as they are inside a text: the text mode's commands.
PSEUDO_KEEP_WORDS = {'tick', 'untick'}
PSEUDO_ACCENTS = dict(zip('AaCcEeIiNnOoUuYy', 'ÀàÇçÉéÍíÑñÔôÜüÝý'))
# How much longer a text grows: the longest translations run about 40 %
# beyond English.
PSEUDO_GROWTH = 0.4
# A token that stays as it is: a placeholder, an option (--name, /name), a
# word with a dot, underscore or digit (file names, attribute names), a word
# in capitals (a value's name in a usage line) or a text-mode command.
PSEUDO_TOKEN = re.compile(r'%[1-9]|(?:--|/)[A-Za-z][\w-]*|[\w*]+(?:\.[\w*]+)*')


def pseudo_word(word):
    if (word.startswith(('%', '--', '/')) or word in PSEUDO_KEEP_WORDS or
            any(c in word for c in '._*0123456789') or (len(word) > 1 and word.isupper())):
        return word
    return ''.join(PSEUDO_ACCENTS.get(c, c) for c in word)


def pseudo_line(line, accents):
    """One line of a text: its words accented, grown by PSEUDO_GROWTH with
    tildes; a mnemonic's letter (after "&") stays as it is, so that the key
    that chooses it is the same."""
    if not line.strip():
        return line
    out = []
    i = 0
    while i < len(line):
        if line[i] == '&' and i + 1 < len(line):
            out.append(line[i:i + 2])
            i += 2
            continue
        m = PSEUDO_TOKEN.match(line, i)
        if m and m.end() > i:
            out.append(pseudo_word(m.group(0)) if accents else m.group(0))
            i = m.end()
        else:
            out.append(line[i])
            i += 1
    grow = max(1, int(len(line) * PSEUDO_GROWTH + 0.5) - 3)
    return ''.join(out) + ' ' + '~' * grow


def pseudo_text(text):
    """The pseudo-language's form of the English `text`, or None when it keeps
    English's (a fixed text, or one that would not fit the loader's limit)."""
    if not text.strip():
        return None
    for accents in (True, False):
        lines = re.split(r'(\r\n|\r|\n)', text)
        grown = ''.join(part if part in ('\r\n', '\r', '\n') else pseudo_line(part, accents)
                        for part in lines)
        result = '[' + grown + ']'
        if len(result.encode('utf-8')) <= MAX_TEXT:
            return result
    return None


def pseudo_table(english):
    """The pseudo-language's texts made from English's {id: text}."""
    table = {}
    for ident, text in english.items():
        if any(low <= ident <= high for low, high in PSEUDO_KEEP):
            continue
        pseudo = pseudo_text(text)
        if pseudo is not None:
            table[ident] = pseudo
    return table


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


def read_entries(path, encoding):
    """Every entry of the table at `path`: (id, name, tag, text, where), checked
    for form, ids, names, repeats and length."""
    entries = []
    seen = {}
    by_name = {}
    names = {}
    with open(path, encoding=encoding) as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip('\r\n')
            if number == 1 and line.startswith('\ufeff'):
                line = line[1:]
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
            entries.append((ident, name, tag, text, where))
    return entries


def read_table(path, platform, names=None, encoding='utf-8'):
    """Texts of `platform` by id; fills `names` (id -> name) when given."""
    table = {}
    for ident, name, tag, text, _ in read_entries(path, encoding):
        if names is not None:
            names[ident] = name
        if tag is None or tag == platform:
            table[ident] = text
    return table


def translation_path(source, tag):
    return os.path.join(os.path.dirname(source) or '.', 'strings.%s.txt' % tag)


def translation_tables(source):
    """(tag, path) of each translation table beside `source`, in LANGUAGES order.
    A table whose tag is not in LANGUAGES is an error."""
    known = [tag for tag, _ in LANGUAGES[1:]]
    found = []
    for path in sorted(glob.glob(os.path.join(os.path.dirname(source) or '.', 'strings.*.txt'))):
        tag = os.path.basename(path)[len('strings.'):-len('.txt')]
        if tag not in known:
            sys.exit('%s: no language has the tag %r (see LANGUAGES in %s)' % (path, tag, __file__))
        found.append(tag)
    return [(tag, translation_path(source, tag)) for tag in known if tag in found]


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
        if ord(c) >= 0x80:
            out.append(c)
        elif c == '"':
            out.append('""')
        elif c == '\\':
            out.append('\\\\')
        elif c == '\r':
            out.append('\\r')
        elif c == '\n':
            out.append('\\n')
        elif c == '\t':
            out.append('\\t')
        elif 0x20 <= ord(c) < 0x7F:
            out.append(c)
        else:
            out.append('\\%03o' % ord(c))
    return '"' + ''.join(out) + '"'


def write_if_changed(path, text):
    data = text.encode('utf-8')
    if os.path.exists(path):
        with open(path, 'rb') as f:
            if f.read() == data:
                return
    with open(path, 'wb') as f:
        f.write(data)


def pseudo(tag):
    return 'true' if tag == PSEUDO[0] else 'false'


def main():
    source, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    names = {}
    languages = [('en', read_table(source, 'posix', names), read_table(source, 'win32'))]
    for tag, path in translation_tables(source):
        languages.append((tag, read_table(path, 'posix', encoding='utf-8'),
                          read_table(path, 'win32', encoding='utf-8')))
    languages.append((PSEUDO[0], pseudo_table(languages[0][1]), pseudo_table(languages[0][2])))
    windows_id = dict(LANGUAGES + [PSEUDO])
    # A text a translation keeps as English's is left out of its table: the
    # loader falls back to English for it, so it is stored once.
    english_posix, english_win32 = languages[0][1], languages[0][2]
    for _, posix, win32 in languages[1:]:
        for table, english in ((posix, english_posix), (win32, english_win32)):
            for ident in [i for i, text in table.items() if english.get(i) == text]:
                del table[ident]

    rc = ['// Generated from resources/strings*.txt: do not edit.', '#pragma code_page(65001)']
    for tag, _, win32 in languages:
        lang = windows_id[tag]
        rc += ['LANGUAGE 0x%02X, 0x%02X' % (lang & 0x3FF, lang >> 10), 'STRINGTABLE', 'BEGIN']
        for ident in sorted(win32):
            rc.append('  %d, %s' % (ident, rc_literal(win32[ident])))
        rc.append('END')
    rc.append('LANGUAGE 0x09, 0x01')
    write_if_changed(os.path.join(out_dir, 'strings.rc'), '\n'.join(rc) + '\n')
    # The rename helper never chooses a language: it carries English's table
    # alone, a fifth of the whole.
    english_rc = rc[:2] + ['LANGUAGE 0x09, 0x01', 'STRINGTABLE', 'BEGIN']
    english_rc += ['  %d, %s' % (ident, rc_literal(english_win32[ident]))
                   for ident in sorted(english_win32)]
    english_rc += ['END']
    write_if_changed(os.path.join(out_dir, 'strings_en.rc'), '\n'.join(english_rc) + '\n')

    cpp = ['// Generated from resources/strings*.txt: do not edit.',
           '#include "framework/string_table_data.h"', '',
           '#if defined(_WIN32)',
           '// The texts are the executable\'s STRINGTABLE resources.',
           'const StringTableLanguage kStringLanguages[] = {']
    for tag, _, _ in languages:
        cpp.append('    {"%s", 0x%04X, nullptr, 0, %s},' % (tag, windows_id[tag], pseudo(tag)))
    cpp += ['};', '#else', 'namespace {']
    for index, (tag, posix, _) in enumerate(languages):
        cpp.append('// %s' % tag)
        cpp.append('const StringTableEntry kTable%d[] = {' % index)
        for ident in sorted(posix):
            cpp.append('    {%d, %s},' % (ident, c_literal(posix[ident])))
        cpp.append('};')
    cpp += ['}  // namespace', '', 'const StringTableLanguage kStringLanguages[] = {']
    for index, (tag, posix, _) in enumerate(languages):
        cpp.append('    {"%s", 0x%04X, kTable%d, %d, %s},' % (tag, windows_id[tag], index, len(posix),
                                                          pseudo(tag)))
    cpp += ['};', '#endif',
            'const int kStringLanguageCount = %d;' % len(languages), '']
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
