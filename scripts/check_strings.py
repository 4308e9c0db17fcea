#!/usr/bin/env python3
"""Checks the translations of the string table against English.

resources/strings.txt is the English table; each resources/strings.TAG.txt
beside it is one language's (read as resources/gen_strings.py reads them).
A translation fails the check when it

  - lacks an id (or a platform's text of one) that English has,
  - has an id (or a platform's text) that English lacks,
  - gives an id another name than English does,
  - has other placeholders (%1 ... %9) than the English text: each that
    English uses must be there, and no other (how often one stands may
    differ, as the sentence needs),
  - changes a text that names something on disk or on the network, which is
    the same in every language (FIXED below).

The pseudo-language (qps) has no table on disk: gen_strings.py makes it
from English. Its generated texts are held to the same placeholders and
fixed texts.

  python3 scripts/check_strings.py [RESOURCES_DIR]   check (default: resources/)
  python3 scripts/check_strings.py --self-test
"""
import importlib.util
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PLACEHOLDER = re.compile(r'%([1-9])')

# Texts that name files, folders, a host or the program itself (its single-
# instance name and user agent): a translation would make another copy of
# the installer miss the first one's files.
FIXED = {
    4401,   # MakerFolder
    4402,   # InternetFolder
    20002,  # UpdaterProgram
    20003,  # RenameProgram
    32750,  # DefaultServerHost
    32760,  # ApplicationName
    32761,  # PreferencesFile
}


def load_generator():
    spec = importlib.util.spec_from_file_location(
        'gen_strings', os.path.join(HERE, '..', 'resources', 'gen_strings.py'))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def entries_by_key(gen, path, encoding):
    """{(id, platform tag): (name, text)}; a table that cannot be read is a
    fault (SystemExit carries its text)."""
    return {(ident, tag): (name, text)
            for ident, name, tag, text, _ in gen.read_entries(path, encoding)}


def check(resources):
    gen = load_generator()
    source = os.path.join(resources, 'strings.txt')
    faults = []
    try:
        english = entries_by_key(gen, source, 'utf-8')
        tables = gen.translation_tables(source)
    except SystemExit as e:
        return [str(e)]
    for tag, path in tables:
        name = os.path.basename(path)
        try:
            theirs = entries_by_key(gen, path, 'utf-8')
        except SystemExit as e:
            faults.append(str(e))
            continue
        for key in sorted(english.keys() - theirs.keys(), key=str):
            faults.append('%s: lacks id %d%s (%s)' % (name, key[0], platform(key), english[key][0]))
        for key in sorted(theirs.keys() - english.keys(), key=str):
            faults.append('%s: has id %d%s, which English lacks' % (name, key[0], platform(key)))
        for key in sorted(english.keys() & theirs.keys(), key=str):
            (own_name, own_text), (their_name, their_text) = english[key], theirs[key]
            where = '%s: id %d%s' % (name, key[0], platform(key))
            if own_name != their_name:
                faults.append('%s is named %s, in English %s' % (where, their_name, own_name))
            want = set(PLACEHOLDER.findall(own_text))
            got = set(PLACEHOLDER.findall(their_text))
            if want != got:
                faults.append('%s has the placeholders %s, English %s' % (where, marks(got), marks(want)))
            if key[0] in FIXED and their_text != own_text:
                faults.append('%s must stay %r in every language' % (where, own_text))
    faults += check_pseudo(gen, english)
    return faults


def check_pseudo(gen, english):
    """Faults of the generated pseudo-language: a placeholder lost or added,
    a fixed text changed."""
    faults = []
    for tag in (None, 'win32', 'posix'):
        texts = {ident: text for (ident, key_tag), (_, text) in english.items()
                 if key_tag is None or key_tag == tag}
        for ident, text in sorted(gen.pseudo_table(texts).items()):
            where = 'pseudo-language: id %d' % ident
            if set(PLACEHOLDER.findall(text)) != set(PLACEHOLDER.findall(texts[ident])):
                faults.append('%s has other placeholders than English' % where)
            if ident in FIXED:
                faults.append('%s must stay %r in every language' % (where, texts[ident]))
    return faults


def platform(key):
    return ' [%s]' % key[1] if key[1] else ''


def marks(numbers):
    return ' '.join('%' + n for n in sorted(numbers)) or 'none'


def self_test():
    english = ('# English\n'
               '4043 Exit E&xit\n'
               '6104 ConnectFailed failed to connect to %1 (%2)\n'
               '20002 UpdaterProgram [win32] Updater.exe\n'
               '20002 UpdaterProgram [posix] Updater\n'
               '20203 LocationInFolder The %1 \\"%2\\" will be created in the %1 \\"%3\\".\n')
    good = ('4043 Exit &Beenden\n'
            '6104 ConnectFailed Verbindung zu %1 fehlgeschlagen (%2)\n'
            '20002 UpdaterProgram [win32] Updater.exe\n'
            '20002 UpdaterProgram [posix] Updater\n'
            '20203 LocationInFolder „%2“ (%1) wird im Ordner „%3“ angelegt.\n')
    cases = [  # (name, German table, expected faults)
        ('complete', good, []),
        ('a missing id', good.replace('4043 Exit &Beenden\n', ''),
         ['strings.de.txt: lacks id 4043 (Exit)']),
        ('a missing platform text', good.replace('20002 UpdaterProgram [posix] Updater\n', ''),
         ['strings.de.txt: lacks id 20002 [posix] (UpdaterProgram)']),
        ('an id English lacks', good + '4044 Extra Mehr\n',
         ['strings.de.txt: has id 4044, which English lacks']),
        ('another name', good.replace('4043 Exit', '4043 Quit'),
         ['strings.de.txt: id 4043 is named Quit, in English Exit']),
        ('a lost placeholder', good.replace(' (%2)', ''),
         ['strings.de.txt: id 6104 has the placeholders %1, English %1 %2']),
        ('an added placeholder', good.replace('&Beenden', '&Beenden %1'),
         ['strings.de.txt: id 4043 has the placeholders %1, English none']),
        ('a renamed program', good.replace('[posix] Updater', '[posix] Aktualisierer'),
         ["strings.de.txt: id 20002 [posix] must stay 'Updater' in every language"]),
    ]
    ok = True
    for label, german, want in cases:
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, 'strings.txt'), 'w', encoding='utf-8') as f:
                f.write(english)
            with open(os.path.join(root, 'strings.de.txt'), 'w', encoding='utf-8') as f:
                f.write(german)
            got = check(root)
            if got != want:
                print('self-test %s: expected %r, got %r' % (label, want, got))
                ok = False
    # A table of a language the generator does not know is a fault too.
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, 'strings.txt'), 'w', encoding='utf-8') as f:
            f.write(english)
        with open(os.path.join(root, 'strings.xx.txt'), 'w', encoding='utf-8') as f:
            f.write(good)
        got = check(root)
        if len(got) != 1 or "no language has the tag 'xx'" not in got[0]:
            print('self-test an unknown language: got %r' % got)
            ok = False
    return ok


def main(argv):
    if argv[1:] == ['--self-test']:
        return 0 if self_test() else 1
    resources = argv[1] if len(argv) > 1 else os.path.join(HERE, '..', 'resources')
    faults = check(resources)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
