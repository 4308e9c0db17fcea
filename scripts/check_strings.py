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
    the same in every language (FIXED below),
  - holds another text than English's for an id every table keeps English
    (gen_strings.py's PSEUDO_KEEP: pkatool's texts, the run log's lines, ...),
  - names in its head ("What stays English ...") other ids than those.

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
# The ids a table's head names as staying English: single ids and ranges,
# from "What stays English" up to the texts that are translated.
HEAD_KEPT = re.compile(r'What stays English(.*?)Inside translated texts', re.S)
HEAD_IDS = re.compile(r'\b(\d{4,5})(?:-(\d{4,5}))?\b')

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
            elif kept(gen, key[0]) and their_text != own_text:
                faults.append("%s is not English's text, which every table keeps" % where)
        faults += check_head(gen, path, name)
    faults += check_pseudo(gen, english)
    return faults


def kept(gen, ident):
    return any(low <= ident <= high for low, high in gen.PSEUDO_KEEP)


def check_head(gen, path, name):
    """A fault when the ids the table's head says stay English are not the
    ones the pseudo-language (and so every table) keeps English."""
    with open(path, encoding='utf-8') as f:
        head = ' '.join(line.lstrip('#').strip() for line in f
                        if line.startswith('#'))
    found = HEAD_KEPT.search(head)
    if not found:
        return ['%s: its head does not say what stays English' % name]
    said = set()
    for low, high in HEAD_IDS.findall(found.group(1)):
        said.update(range(int(low), int(high or low) + 1))
    want = set()
    for low, high in gen.PSEUDO_KEEP:
        want.update(range(low, high + 1))
    if said == want:
        return []
    return ['%s: the ids its head names as English are not PSEUDO_KEEP\'s (gen_strings.py):'
            ' only the head has %s, only PSEUDO_KEEP %s'
            % (name, spans(said - want) or 'none', spans(want - said) or 'none')]


def spans(ids):
    """'7000-7099, 21121': the ids as ranges."""
    out = []
    for ident in sorted(ids):
        if out and out[-1][1] == ident - 1:
            out[-1][1] = ident
        else:
            out.append([ident, ident])
    return ', '.join('%d' % low if low == high else '%d-%d' % (low, high) for low, high in out)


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
    keep = load_generator().PSEUDO_KEEP

    def head(ranges):
        ids = set()
        for low, high in ranges:
            ids.update(range(low, high + 1))
        return ('# What stays English: %s. Inside translated texts, option names\n'
                '# stay as they are.\n' % spans(ids))
    english = ('# English\n'
               '4043 Exit E&xit\n'
               '6104 ConnectFailed failed to connect to %1 (%2)\n'
               '7010 PkatoolUsage Usage: pkatool COMMAND [OPTIONS]\n'
               '20002 UpdaterProgram [win32] Updater.exe\n'
               '20002 UpdaterProgram [posix] Updater\n'
               '20203 LocationInFolder The %1 \\"%2\\" will be created in the %1 \\"%3\\".\n')
    good = (head(keep) +
            '4043 Exit &Beenden\n'
            '6104 ConnectFailed Verbindung zu %1 fehlgeschlagen (%2)\n'
            '7010 PkatoolUsage Usage: pkatool COMMAND [OPTIONS]\n'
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
        ('a kept text translated', good.replace('Usage: pkatool COMMAND', 'Aufruf: pkatool BEFEHL'),
         ["strings.de.txt: id 7010 is not English's text, which every table keeps"]),
        ('a kept text gone stale', good.replace(' [OPTIONS]', ''),
         ["strings.de.txt: id 7010 is not English's text, which every table keeps"]),
        ('a head that names fewer ids than are kept', good.replace(head(keep), head(keep[1:])),
         ["strings.de.txt: the ids its head names as English are not PSEUDO_KEEP's"
          " (gen_strings.py): only the head has none, only PSEUDO_KEEP %s"
          % spans(range(keep[0][0], keep[0][1] + 1))]),
        ('a head that names more ids than are kept', good.replace(head(keep), head(keep + [(4043, 4043)])),
         ["strings.de.txt: the ids its head names as English are not PSEUDO_KEEP's"
          " (gen_strings.py): only the head has 4043, only PSEUDO_KEEP none"]),
        ('a head that does not say what stays English', good.replace(head(keep), ''),
         ['strings.de.txt: its head does not say what stays English']),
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
