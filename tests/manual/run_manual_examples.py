#!/usr/bin/env python3
"""Runs the examples of the user manual, gradlow.md, and compares their output.

An example is a fenced code block whose info string is `console`. In it, a
line that starts with "$ " is a command for a POSIX shell; the lines after
it, up to the next command or the end of the block, are what the command
prints, standard output and standard error together as a terminal shows
them. The commands of one block run one after the other in one shell, in a
fresh directory, so that later commands see the files of earlier ones and
`$?` tells the exit status of the command before.

The fresh directory holds copies of the files that an HTML comment on the
line right before the block names, separated by commas:

    <!-- example files: TRT00.SV1, Big Fleet.big -->

Without such a comment it holds TRT00.SV1, the sample savegame. A name may
carry a directory part (saves/TRT00.SV1); the file is then made there. The
files are made by the builders below, chosen by the base name.

`gradlow` is found on the PATH as the program under test. The shell runs
with LC_ALL=C, so that the system's error texts are the English ones.

Usage: run_manual_examples.py --program PATH --program-version VERSION
                              [--manual FILE] [--sample FILE] [--bless]

The manual writes the program's version out, as a reader of the source
tree sees it: in its heading, the package names and the examples. Each
mention ("gradlow 0.92", "gradlow_0.92_", "Version 0.92") must be
--program-version (CMake passes project()'s), so that a new version cannot
leave one behind.

--bless writes the output that the commands printed into the manual in
place of the expected output, and the version into every mention; use it
after a deliberate change and review the difference.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

FENCE_OPEN = re.compile(r'^```console\s*$')
FENCE_CLOSE = re.compile(r'^```\s*$')
FILES_COMMENT = re.compile(r'^<!--\s*example files:\s*(.*?)\s*-->\s*$')
DEFAULT_FILES = ['TRT00.SV1']

# Ends each command's output in the combined stream; a byte that no example
# prints.
MARK = '\x1e'

TIMEOUT = 120  # seconds for one block

# --- The files that examples start from -----------------------------------

TTD_BIG_SIZE = 618873
VEHICLE_ARRAY_SIZE = 108800


def sample_savegame(args):
    with open(args.sample, 'rb') as f:
        return f.read()


def ttdpatch_game(_args):
    """Bare Deluxe data of a TTDPatch game: a vehicle array twice the
    standard size (extension byte 2), the new special-data format and one
    chunk of extra data; one player, temperate."""
    multiplier = 2
    shift = (multiplier - 1) * VEHICLE_ARRAY_SIZE
    d = bytearray(TTD_BIG_SIZE + shift)
    struct.pack_into('<H', d, 0, 10958)         # 1 January 1950
    d[150714] = multiplier                      # vehicle array extension byte
    d[281780:281784] = b'TTDp'                  # new special-data format
    struct.pack_into('<H', d, 281784, 1)        # one chunk
    d[487672 + shift] = 0                       # player 1 plays company 0
    d[487673 + shift] = 0xFF                    # no second player
    chunk = bytes(range(16))
    d += struct.pack('<HI', 0x8001, len(chunk)) + chunk
    return bytes(d)


def company_game(_args):
    """Bare Deluxe data of a game with two companies: "Alpha Rail" of player
    1 (a custom name, in debt) and an unnamed one; one town, Newtown."""
    d = bytearray(TTD_BIG_SIZE)
    struct.pack_into('<H', d, 0, 11158)         # 20 July 1950
    struct.pack_into('<HHH', d, 612, 0x8080, 0, 0x7802)  # town 0, custom name 2
    struct.pack_into('<H', d, 487702, 300)      # maximum loan: 300 thousand
    d[487672], d[487673] = 0, 0xFF              # player 1 plays company 0
    for slot, text in ((0, b'Alpha Rail'), (1, b'A. Smith'), (2, b'Newtown')):
        d[454898 + 32 * slot:454898 + 32 * slot + len(text)] = text
    for i, name, president, money, loan, colour, year in (
            (0, 0x7800, 0x7801, -12500, 250000, 3, 1948),
            (1, 0x7000, 0x1234, 480000, 0, 11, 1949)):
        at = 338530 + 946 * i
        struct.pack_into('<HIxxxxH', d, at, name, 0, president)
        struct.pack_into('<iiB', d, at + 16, money, loan, colour)
        struct.pack_into('<H', d, at + 694, year)
    return bytes(d)


def demo_game(_args):
    """Bare data of the Playable Demonstration's size, all zero."""
    return bytes(430894)


BUILDERS = {
    'TRT00.SV1': sample_savegame,
    'Big Fleet.big': ttdpatch_game,
    'Demo Game.big': demo_game,
    'Alpha Rail.big': company_game,
}

# --- Reading the manual -----------------------------------------------------


class Block:
    def __init__(self, line, files):
        self.line = line          # 1-based line number of the opening fence
        self.files = files
        self.commands = []        # [command, [expected lines], first line index]


def parse_manual(lines, name):
    blocks = []
    i = 0
    while i < len(lines):
        if not FENCE_OPEN.match(lines[i]):
            i += 1
            continue
        files = DEFAULT_FILES
        m = FILES_COMMENT.match(lines[i - 1]) if i > 0 else None
        if m:
            files = [entry.strip() for entry in m.group(1).split(',') if entry.strip()]
        block = Block(i + 1, files)
        i += 1
        while i < len(lines) and not FENCE_CLOSE.match(lines[i]):
            text = lines[i]
            if text.startswith('$ '):
                block.commands.append([text[2:], [], i + 1])
            elif not block.commands:
                raise SystemExit('%s:%d: an example must start with a "$ " command'
                                 % (name, i + 1))
            else:
                block.commands[-1][1].append(text)
            i += 1
        if i == len(lines):
            raise SystemExit('%s:%d: example block is not closed' % (name, block.line))
        for file_name in block.files:
            if os.path.basename(file_name) not in BUILDERS:
                raise SystemExit('%s:%d: no builder for the example file %r'
                                 % (name, block.line, file_name))
        blocks.append(block)
        i += 1
    return blocks


# --- Running ----------------------------------------------------------------


def script_of(block):
    parts = []
    for command, _, _ in block.commands:
        # Keep the exit status for the next command's $?.
        parts.append('%s\n__s=$?; printf "\\036"; (exit $__s)\n' % command)
    return ''.join(parts)


def run_block(block, args, top):
    work = tempfile.mkdtemp(prefix='example-', dir=top)
    for name in block.files:
        path = os.path.join(work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(BUILDERS[os.path.basename(name)](args))
    env = dict(os.environ)
    env['PATH'] = os.path.join(top, 'bin') + os.pathsep + env.get('PATH', '/usr/bin:/bin')
    env['LC_ALL'] = 'C'
    env['HOME'] = work
    try:
        r = subprocess.run(['/bin/sh', '-c', script_of(block)], cwd=work, env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=TIMEOUT)
    except subprocess.TimeoutExpired as e:
        return None, (e.output or b'').decode('utf-8', 'replace') + \
            '\n(stopped after %d seconds)\n' % TIMEOUT
    text = r.stdout.decode('utf-8', 'replace')
    outputs = text.split(MARK)
    # One piece per command and the empty rest after the last mark.
    if len(outputs) != len(block.commands) + 1 or outputs[-1] != '':
        return None, text
    return outputs[:-1], text


def expected_text(lines):
    return ''.join(line + '\n' for line in lines)


# A mention of the program's version; group 2 is the version.
VERSION_MENTION = re.compile(r'(\bgradlow[ _-]|\bVersion )([0-9]+\.[0-9]+)(?![0-9])')


def version_failures(lines, name, version):
    """The mentions of another version than the program's, as messages."""
    return ['%s:%d: names version %s, the program is %s' % (name, i + 1, m.group(2), version)
            for i, line in enumerate(lines) for m in VERSION_MENTION.finditer(line)
            if m.group(2) != version]


def with_version(line, version):
    return VERSION_MENTION.sub(lambda m: m.group(1) + version, line)


def check_block(block, outputs):
    failures = []
    for (command, lines, where), actual in zip(block.commands, outputs):
        want = expected_text(lines)
        if actual != want:
            failures.append((where, command, want, actual))
    return failures


def show(text):
    return ''.join('    |' + line + '\n' for line in text.split('\n')[:-1]) + (
        '    |' + text.split('\n')[-1] + '  (no newline at the end)\n'
        if not text.endswith('\n') and text else '')


def bless(lines, blocks_outputs, version):
    """Returns the manual's lines with every expected output replaced."""
    replace = {}
    for block, outputs in blocks_outputs:
        for (_, lines_expected, where), actual in zip(block.commands, outputs):
            new = actual[:-1].split('\n') if actual.endswith('\n') else (
                actual.split('\n') if actual else [])
            replace[where] = (len(lines_expected), new)
    result = []
    i = 0
    while i < len(lines):
        result.append(with_version(lines[i], version))
        if i + 1 in replace:
            count, new = replace[i + 1]
            result.extend(new)
            i += count
        i += 1
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--program', required=True, help='the gradlow executable to test')
    ap.add_argument('--manual', default=os.path.join(ROOT, 'gradlow.md'),
                    help='the manual (default: gradlow.md of this source tree)')
    ap.add_argument('--sample', default=os.path.join(ROOT, 'samples', 'TRT00.SV1'),
                    help='the sample savegame (default: samples/TRT00.SV1)')
    ap.add_argument('--program-version', required=True,
                    help='the version the program states, which the manual must name')
    ap.add_argument('--bless', action='store_true',
                    help='write the actual output into the manual')
    args = ap.parse_args()
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        print('not an executable program: %s' % program, file=sys.stderr)
        return 1

    with open(args.manual, encoding='utf-8') as f:
        lines = f.read().split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    name = os.path.basename(args.manual)
    blocks = parse_manual(lines, name)
    if not blocks:
        print('%s holds no console examples' % args.manual, file=sys.stderr)
        return 1

    passed = failed = 0
    blessed = []
    top = tempfile.mkdtemp(prefix='gradlow-manual-')
    try:
        os.mkdir(os.path.join(top, 'bin'))
        os.symlink(program, os.path.join(top, 'bin', 'gradlow'))
        for block in blocks:
            outputs, text = run_block(block, args, top)
            if outputs is None:
                failed += 1
                print('FAIL %s:%d: the commands did not all complete; output:\n%s'
                      % (name, block.line, show(text)))
                continue
            blessed.append((block, outputs))
            failures = check_block(block, outputs)
            if failures:
                failed += 1
                for where, command, want, actual in failures:
                    print('FAIL %s:%d: $ %s\n  expected:\n%s  actual:\n%s'
                          % (name, where, command, show(want), show(actual)))
            else:
                passed += 1
                print('ok   %s:%d (%d command%s)'
                      % (name, block.line, len(block.commands),
                         '' if len(block.commands) == 1 else 's'))
    finally:
        shutil.rmtree(top, ignore_errors=True)

    stale = version_failures(lines, name, args.program_version)
    for message in stale:
        print('FAIL ' + message)
    failed += len(stale)

    if args.bless:
        with open(args.manual, 'w', encoding='utf-8') as f:
            f.write('\n'.join(bless(lines, blessed, args.program_version)) + '\n')
        print('wrote the actual output into %s' % args.manual)
    print('manual examples: %d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 or args.bless else 1


if __name__ == '__main__':
    sys.exit(main())
