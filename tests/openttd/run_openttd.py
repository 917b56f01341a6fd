#!/usr/bin/env python3
"""Loads savegames written by gradlow in OpenTTD, an independent loader.

Each case builds synthetic bare game data, encodes it with gradlow, checks the
checksums and the RLE stream of the result, then loads it in a headless,
sandboxed OpenTTD and reads the date and the maximum loan back through its
console. A damaged savegame must fail to load, which shows that the check can
tell a good savegame from a bad one.

Usage: run_openttd.py --program PATH [--case NAME] [--list] [--keep]
"""

import argparse
import datetime
import fcntl
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'png'))
import pngread  # noqa: E402

OPENTTD = '/usr/games/openttd'
OPENGFX = '/usr/share/games/openttd/baseset/opengfx'
RUN_TIMEOUT = 60
MARKER = 'GRADLOW-LOADED'
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                      '..', '..', 'samples', 'TRT00.SV1')

# Offsets in the bare data; the player slots and the loan of a Deluxe game
# move with the TTDPatch vehicle array because they lie behind it.
VEHICLE_ARRAY_END = 454898
VEHICLE_ARRAY_SIZE = 108800
EXT_BYTE = 150714
OLD_CHUNK_COUNT = 150716
NEW_MAGIC = 281780
NEW_CHUNK_COUNT = 281784
EFFECTS = (4, 604)  # text effects: OpenTTD skips them on loading

VARIANTS = {
    # size, town name type, loan, player slots, old name hash table (skipped
    # by OpenTTD), title length, file checksum addend, gamelog line
    'ttd': dict(size=618873, name_type=0x20C1, loan=487702, slots=487672,
                hash=470898, title_length=47, adjust=201100,
                conversion='Conversion from TTD savegame'),
    'tto': dict(size=431901, name_type=0x10B6, loan=300802, slots=300772,
                hash=289286, title_length=39, adjust=105128,
                conversion='Conversion from TTO savegame'),
}

# TTDPatch version chunk: OpenTTD prints the version it holds, which shows that
# the chunk data arrived intact. The other chunks are skipped as unknown.
TTDP_VERSION = 0x02050A1F  # 2.0.5 r2591


def chunk(ident, payload):
    return struct.pack('<HI', ident, len(payload)) + payload


EXTRA_CHUNKS = [
    (3, struct.pack('<I', TTDP_VERSION) + bytes(range(40))),
    (0x123, bytes((i * 7 + 3) & 0xFF for i in range(300))),
    (0x456, b'\x00\x00\x00\xEE\xEE'),
]

# Cases: name, variant, title, date (days since 1920-01-01), loan in
# thousands, gradlow options, vehicle multiplier, chunk format, expected name,
# expected debug lines and gamelog lines.
CASES = [
    dict(name='ttd-default', variant='ttd', title='Gradlow Deluxe Default',
         date=10958, loan=300, opts=[], mult=1, chunks=None, outname='TRT00.SV1',
         debug=['Vehicle-multiplier is set to 1 (850 vehicles)',
                'Found 0 extra chunk(s)'],
         gamelog=['Conversion from TTD savegame']),
    dict(name='ttd-max', variant='ttd', title='Gradlow Deluxe Max',
         date=25000, loan=500, opts=['-m'], mult=1, chunks=None,
         outname='TRT00.SV1',
         debug=['Vehicle-multiplier is set to 1 (850 vehicles)'],
         gamelog=['Conversion from TTD savegame']),
    dict(name='tto-default', variant='tto', title='Gradlow TT Default',
         date=4212, loan=250, opts=[], mult=1, chunks=None, outname='TRT00.SV1',
         debug=['TTO savegame successfully converted'],
         gamelog=['Conversion from TTO savegame']),
    dict(name='tto-max', variant='tto', title='Gradlow TT Max',
         date=10958, loan=300, opts=['-m'], mult=1, chunks=None,
         outname='TRT00.SV1',
         debug=['TTO savegame successfully converted'],
         gamelog=['Conversion from TTO savegame']),
    dict(name='ttdp-vehicles-x2', variant='ttd', title='Gradlow Patch Vehicles',
         date=16438, loan=300, opts=[], mult=2, chunks=None, outname='TRP00.SV1',
         debug=['Vehicle-multiplier is set to 2 (1700 vehicles)'],
         gamelog=['Conversion from TTDP savegame, old format']),
    dict(name='ttdp-old-chunks', variant='ttd', title='Gradlow Patch Old Chunks',
         date=12000, loan=300, opts=[], mult=1, chunks='old', outname='TRT00.SV1',
         debug=['Found 3 extra chunk(s)',
                'Game saved with TTDPatch version 2.0.5 r2591',
                'Skipping unknown extra chunk 291',
                'Skipping unknown extra chunk 1110'],
         gamelog=['Conversion from TTDP savegame, old format, '
                  'TTDP version 2.0.5.2591']),
    dict(name='ttdp-new-chunks', variant='ttd', title='Gradlow Patch New Chunks',
         date=13000, loan=300, opts=[], mult=1, chunks='new', outname='TRT00.SV1',
         debug=['Found TTDPatch game', 'Found 3 extra chunk(s)',
                'Game saved with TTDPatch version 2.0.5 r2591'],
         gamelog=['Conversion from TTDP savegame, new format, '
                  'TTDP version 2.0.5.2591']),
    dict(name='ttdp-x3-new-chunks-max', variant='ttd', title='Gradlow Patch All',
         date=20000, loan=800, opts=['-m'], mult=3, chunks='new',
         outname='TRP00.SV1',
         debug=['Vehicle-multiplier is set to 3 (2550 vehicles)',
                'Found 3 extra chunk(s)',
                'Game saved with TTDPatch version 2.0.5 r2591'],
         gamelog=['Conversion from TTDP savegame, new format, '
                  'TTDP version 2.0.5.2591']),
]
NEGATIVE = dict(name='negative-bad-title-checksum', variant='ttd',
                title='Gradlow Damaged', date=10958, loan=300, opts=[], mult=1,
                chunks=None, outname='TRT00.SV1')
SAMPLE_CASE = dict(name='sample-file', variant='ttd',
                   title='Gradlow Sample Game', date=10958, loan=300)
# Map cases: gradlow's pictures of a synthetic game against OpenTTD's
# `screenshot heightmap` and `screenshot minimap` of the same savegame.
MAP_CASES = [
    dict(name='map-ttd', variant='ttd', title='Gradlow Map Deluxe', date=10958,
         loan=300, opts=[], mult=1, chunks=None, outname='TRT00.SV1'),
    dict(name='map-ttdp-x2', variant='ttd', title='Gradlow Map Patch', date=10958,
         loan=300, opts=[], mult=2, chunks=None, outname='TRP00.SV1'),
    dict(name='map-tto', variant='tto', title='Gradlow Map TT', date=10958,
         loan=300, opts=[], mult=1, chunks=None, outname='TRT00.SV1'),
]
ALL_NAMES = ([c['name'] for c in CASES] + [NEGATIVE['name'], SAMPLE_CASE['name']] +
             [c['name'] for c in MAP_CASES])


# ---- synthetic game data ----------------------------------------------------

def rle_exercise_pattern(length):
    """Runs and literals around the packet limits of both encoder settings."""
    out = bytearray()
    out += bytes(range(130))                  # literal longer than any packet
    out += b'\x55' * 130                      # run longer than any packet
    out += bytes(range(0x80, 0x80 + 127)) + b'\xEE\xEE'  # literal, then a pair
    out += b'\xAA' * 129                      # the longest -m run
    out += bytes(range(0x10, 0x4F))
    while len(out) < length:                  # short runs between single bytes
        n = len(out)
        out += bytes([n & 0xFF]) * (1 + n % 4)
    return bytes(out[:length])


def noise(length, seed):
    """Deterministic pseudo-random bytes (a linear congruential generator)."""
    out = bytearray(length)
    x = seed
    for i in range(length):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)


def bare_data(case):
    v = VARIANTS[case['variant']]
    d = bytearray(v['size'])
    struct.pack_into('<H', d, 0, case['date'])
    struct.pack_into('<H', d, 612, 0x8080)           # town 0 at x 128, y 128
    struct.pack_into('<H', d, 616, v['name_type'])   # an automatic town name
    struct.pack_into('<H', d, v['loan'], case['loan'])
    d[v['slots']] = 0                                # one player, company 0
    d[v['slots'] + 1] = 0xFF                         # second slot empty
    d[EFFECTS[0]:EFFECTS[1]] = rle_exercise_pattern(EFFECTS[1] - EFFECTS[0])
    d[v['hash']:v['hash'] + 8192] = noise(8192, len(case['title']))
    mult = case.get('mult', 1)
    if mult > 1:
        d[EXT_BYTE] = 1 if mult == 2 else mult
        d[VEHICLE_ARRAY_END:VEHICLE_ARRAY_END] = bytes(
            (mult - 1) * VEHICLE_ARRAY_SIZE)
    fmt = case.get('chunks')
    if fmt:
        count_at = OLD_CHUNK_COUNT
        if fmt == 'new':
            d[NEW_MAGIC:NEW_MAGIC + 4] = b'TTDp'
            count_at = NEW_CHUNK_COUNT
        struct.pack_into('<H', d, count_at, len(EXTRA_CHUNKS))
        for ident, payload in EXTRA_CHUNKS:
            d += chunk(ident, payload)
    return bytes(d)


# ---- synthetic maps ---------------------------------------------------------

# Map arrays and company records, TTD offsets (those behind the vehicle array
# move with it) and TTO's.
MAP_LAYOUT = {
    'ttd': dict(owner=19642, type_height=487801, detail=553337, companies=338530,
                company_size=946, unnamed=0x7000, moves=True),
    'tto': dict(owner=15270, type_height=300829, detail=366365, companies=175542,
                company_size=818, unnamed=0x4C00, moves=False),
}
# The companies of the map cases, with their colour bytes: Deluxe's red (4)
# and blue (8); Transport Tycoon numbers its colours otherwise (3 red, 8 blue).
MAP_COMPANIES = {'ttd': {0: 4, 1: 8}, 'tto': {0: 3, 1: 8}}
WATER = (range(10, 41), range(10, 31))                # x, y
RAIL = {0: (range(100, 151), 60), 1: (range(20, 90), 200)}  # company: x, y


def hill_height(x, y):
    """Two hills whose slopes rise by one a tile, the higher reaching 12."""
    a = 12 - (abs(x - 170) + abs(y - 120)) // 4
    b = 6 - (abs(x - 60) + abs(y - 110)) // 5
    return max(0, a, b)


def map_data(case):
    """The case's bare data with known heights, water, rail of two companies
    and the border."""
    d = bytearray(bare_data(case))
    lay = MAP_LAYOUT[case['variant']]
    shift = (case.get('mult', 1) - 1) * VEHICLE_ARRAY_SIZE if lay['moves'] else 0
    th, det, own = lay['type_height'] + shift, lay['detail'] + shift, lay['owner']
    for y in range(256):
        for x in range(256):
            t = y * 256 + x
            if x == 255 or y == 255:
                d[th + t], d[own + t] = 0x70, 0x10
            else:
                d[th + t], d[own + t] = hill_height(x, y), 0x10
            d[det + t] = 0
    for y in WATER[1]:
        for x in WATER[0]:
            d[th + y * 256 + x], d[own + y * 256 + x] = 0x60, 0x11
    for k, colour in MAP_COMPANIES[case['variant']].items():
        rec = lay['companies'] + k * lay['company_size']
        struct.pack_into('<H', d, rec, lay['unnamed'])
        d[rec + 24] = colour
        xs, y = RAIL[k]
        for x in xs:
            t = y * 256 + x
            d[th + t], d[own + t], d[det + t] = 0x10, k, 0x01  # a straight track
    return bytes(d)


# ---- independent checks of the savegame file -------------------------------

def title_checksum(data):
    acc = 0
    for b in data:
        acc = (acc + b) & 0xFFFF
        acc = ((acc << 1) | (acc >> 15)) & 0xFFFF
    return acc ^ 0xAAAA


def file_checksum(data, adjust):
    s = 0
    for b in data:
        s = (s & 0xFFFFFF00) | ((s + b) & 0xFF)
        s = ((s << 3) | (s >> 29)) & 0xFFFFFFFF
    return (s + adjust) & 0xFFFFFFFF


def rle_expand(stream):
    """Expands the run-length stream; None when it ends inside a packet."""
    out = bytearray()
    p, n = 0, len(stream)
    while p < n:
        c = stream[p]
        p += 1
        if p == n:
            return None
        if c >= 0x80:
            out += bytes([stream[p]]) * (257 - c)
            p += 1
        else:
            if p + c + 1 > n:
                return None
            out += stream[p:p + c + 1]
            p += c + 1
    return bytes(out)


def check_savegame(sv, case, bare):
    problems = []
    v = VARIANTS[case['variant']]
    tl = v['title_length']
    if len(sv) < tl + 8:
        return ['savegame of %d bytes is too short' % len(sv)]
    want_title = case['title'].encode('ascii').ljust(tl, b'\x00')
    if sv[:tl] != want_title:
        problems.append('title field %r, expected %r' % (sv[:tl], want_title))
    stored_t = struct.unpack_from('<H', sv, tl)[0]
    if stored_t != title_checksum(sv[:tl]):
        problems.append('title checksum 0x%04X, computed 0x%04X'
                        % (stored_t, title_checksum(sv[:tl])))
    stored_f = struct.unpack_from('<I', sv, len(sv) - 4)[0]
    computed_f = file_checksum(sv[:-4], v['adjust'])
    if stored_f != computed_f:
        problems.append('file checksum 0x%08X, computed 0x%08X'
                        % (stored_f, computed_f))
    # OpenTTD stops reading once it has the game data, so only an exact
    # expansion shows that no packet is missing or left over. Without the
    # bare data at hand, the expansion must at least have the variant's size.
    expanded = rle_expand(sv[tl + 2:-4])
    if expanded is None:
        problems.append('RLE stream ends inside a packet')
    elif bare is None and len(expanded) != v['size']:
        problems.append('RLE stream expands to %d bytes, expected %d'
                        % (len(expanded), v['size']))
    elif bare is not None and expanded != bare:
        problems.append('RLE stream expands to %d bytes that differ from the '
                        '%d bytes of bare data' % (len(expanded), len(bare)))
    return problems


# ---- gradlow ----------------------------------------------------------------

def encode(program, case, work, bare=None):
    """Writes the bare data (the case's, unless given) under the title's
    name, encodes it into an empty directory and returns (savegame bytes,
    bare bytes, problems)."""
    bare = bare if bare is not None else bare_data(case)
    src_dir = os.path.join(work, 'bare')
    out_dir = os.path.join(work, 'out')
    os.makedirs(src_dir)
    os.makedirs(out_dir)
    big = os.path.join(src_dir, case['title'] + '.big')
    with open(big, 'wb') as f:
        f.write(bare)
    cmd = [program, '-e'] + case['opts'] + [big, out_dir + '/']
    try:
        r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, errors='replace', timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, bare, ['gradlow did not finish in %d s' % RUN_TIMEOUT]
    if r.returncode != 0:
        return None, bare, ['gradlow exited %d: %s' % (
            r.returncode, (r.stdout + r.stderr).strip()[-500:])]
    names = sorted(os.listdir(out_dir))
    if names != [case['outname']]:
        return None, bare, ['gradlow wrote %s, expected %s'
                            % (names, case['outname'])]
    with open(os.path.join(out_dir, case['outname']), 'rb') as f:
        return f.read(), bare, []


# ---- OpenTTD ----------------------------------------------------------------

def openttd_present():
    return os.path.exists(OPENTTD) and os.path.isdir(OPENGFX)


def ensure_openttd():
    """Installs OpenTTD when it is missing; returns an error text or None."""
    if openttd_present():
        return None
    # Runs of this script started side by side install one at a time.
    lock = open(os.path.join(tempfile.gettempdir(),
                             'gradlow-openttd-install.lock'), 'w')
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if openttd_present():
            return None
        return install_openttd()
    finally:
        lock.close()


def install_openttd():
    env = dict(os.environ, DEBIAN_FRONTEND='noninteractive')
    for cmd in (['apt-get', 'update'],
                ['apt-get', 'install', '-y', '--no-install-recommends',
                 'openttd', 'openttd-opengfx']):
        try:
            r = subprocess.run(cmd, stdin=subprocess.DEVNULL, env=env,
                               capture_output=True, text=True, errors='replace')
        except OSError as e:
            return '%s: %s' % (' '.join(cmd), e)
        if r.returncode != 0:
            return '"%s" exited %d: %s' % (' '.join(cmd), r.returncode,
                                          (r.stdout + r.stderr).strip()[-800:])
    if not os.path.exists(OPENTTD):
        return 'installed, but %s is still missing' % OPENTTD
    return None


def isolation_command():
    """No network for the loader: a network namespace of its own, which an
    ordinary user gets inside a user namespace of its own."""
    return [shutil.which('unshare'), '-n'] if os.geteuid() == 0 else \
           [shutil.which('unshare'), '-rn']


def isolation_problem():
    """An error text when the isolation cannot be set up here, or None."""
    r = subprocess.run(isolation_command() + ['true'], stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, errors='replace')
    if r.returncode != 0:
        return '"%s true" failed: %s' % (' '.join(isolation_command()),
                                        (r.stdout + r.stderr).strip())
    return None


def sandbox(savegame, work, scripts, name='openttd'):
    """A fresh directory for one OpenTTD run with the savegame and console
    scripts in it; returns (directory, game path, environment)."""
    t = os.path.join(work, name)
    os.makedirs(os.path.join(t, 'scripts'))
    game = os.path.join(t, 'game.SV1')
    with open(game, 'wb') as f:
        f.write(savegame)
    for script, text in scripts.items():
        with open(os.path.join(t, 'scripts', script), 'w') as f:
            f.write(text)
    return t, game, sandbox_env(t)


def openttd_command(t, game, *options):
    return [shutil.which('timeout'), '-k', '5', str(RUN_TIMEOUT),
            *isolation_command(),
            OPENTTD, '-c', os.path.join(t, 'openttd.cfg'), '-x', *options,
            '-s', 'null', '-m', 'null', '-g', game]


def load_in_openttd(savegame, work):
    """Loads the savegame in a sandbox; returns (status, stderr, console)."""
    # game_start.scr runs only once a game has been loaded, so the marker
    # proves the load.
    t, game, env = sandbox(savegame, work, {
        'autoexec.scr': 'script console.log\n',
        'game_start.scr': 'echo %s\ngetdate\nsetting difficulty.max_loan\n'
                          'gamelog\n' % MARKER})
    cmd = openttd_command(t, game, '-v', 'null:ticks=1000', '-d', 'oldloader=4')
    try:
        r = subprocess.run(cmd, cwd=t, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, errors='replace',
                           timeout=RUN_TIMEOUT + 30)
        status, err = r.returncode, r.stdout + r.stderr
    except subprocess.TimeoutExpired:
        status, err = 'timeout', ''
    console = ''
    log = os.path.join(t, 'console.log')
    if os.path.exists(log):
        with open(log, encoding='utf-8', errors='replace') as f:
            console = f.read()
    return status, err, console


def date_text(days):
    return (datetime.date(1920, 1, 1) + datetime.timedelta(days=days)).isoformat()


def exit_problem(status, err):
    lines = [l.strip() for l in err.splitlines()
             if l.strip() and 'Assert point' not in l]
    how = ('killed by signal %d' % -status
           if isinstance(status, int) and status < 0
           else 'exit status %s' % status)
    return 'OpenTTD %s%s' % (how, ' (%s)' % lines[-1] if lines else '')


def check_load(case, status, err, console):
    problems = []
    if status != 0:
        problems.append(exit_problem(status, err))
    if MARKER not in console:
        failed = re.search(r'Game Load Failed.*', console)
        problems.append('game not loaded (%s)'
                        % (failed.group(0) if failed else 'no marker'))
        return problems
    m = re.search(r'^Date: (\S+)$', console, re.M)
    want = date_text(case['date'])
    if not m or m.group(1) != want:
        problems.append('date %s, expected %s' % (m and m.group(1), want))
    m = re.search(r"'difficulty\.max_loan' is '(\d+)'", console)
    want = case['loan'] * 1000
    if not m or int(m.group(1)) != want:
        problems.append('maximum loan %s, expected %d'
                        % (m and m.group(1), want))
    if 'Read past end of file' in err:
        problems.append('OpenTTD read past the end of the data')
    for line in case.get('debug', []):
        if line not in err:
            problems.append('no loader line "%s"' % line)
    for line in case.get('gamelog', []):
        if not re.search('^' + re.escape(line) + '$', console, re.M):
            problems.append('no gamelog line "%s"' % line)
    return problems


def sandbox_env(t):
    runtime = os.path.join(t, 'run')
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return {'HOME': t,
            'XDG_CONFIG_HOME': os.path.join(t, '.config'),
            'XDG_DATA_HOME': os.path.join(t, '.local', 'share'),
            'XDG_STATE_HOME': os.path.join(t, '.local', 'state'),
            'XDG_CACHE_HOME': os.path.join(t, '.cache'),
            'XDG_RUNTIME_DIR': runtime}


def screenshots_in_openttd(savegame, work):
    """Loads the savegame in a dedicated server (the null video driver
    takes no screenshots) and has it save `screenshot heightmap` and
    `screenshot minimap`. Returns ({'heightmap': bytes, 'minimap': bytes},
    problems)."""
    status, out, t = serve_in_openttd(
        savegame, work, ['screenshot heightmap heightmap', 'screenshot minimap minimap'],
        'openttd-shots')
    shots, problems = {}, []
    if status != 0:
        problems.append('OpenTTD exit status %s: %s' % (status, out.strip()[-300:]))
    for name in ('heightmap', 'minimap'):
        path = os.path.join(t, 'screenshot', name + '.png')
        if not os.path.exists(path):
            problems.append('OpenTTD saved no %s' % name)
            continue
        with open(path, 'rb') as f:
            shots[name] = f.read()
    return shots, problems


def gradlow_picture(program, savegame, style, work):
    """gradlow's picture of the savegame at scale 1, read by the test's own
    reader; (picture, problems)."""
    d = os.path.join(work, 'map-' + style)
    os.makedirs(d)
    sv = os.path.join(d, 'game.SV1')
    with open(sv, 'wb') as f:
        f.write(savegame)
    out = os.path.join(d, 'map.png')
    r = subprocess.run([program, '--map', '--map-style=' + style, '--map-scale=1', sv, '-o', out],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       errors='replace', timeout=RUN_TIMEOUT)
    if r.returncode != 0 or not os.path.exists(out):
        return None, ['gradlow --map exited %d: %s' % (r.returncode,
                                                       (r.stdout + r.stderr).strip()[-300:])]
    with open(out, 'rb') as f:
        return pngread.read(f.read()), []


# The colours of OpenTTD 13's `screenshot minimap` (its owners view) for the
# classes of the map cases, measured once from its pictures of them: the
# companies show in their colours, red and blue in both games, so that
# Transport Tycoon's numbering of them is checked too.
OPENTTD_OWNER_COLOURS = {
    (28, 68, 140): 'water',
    (16, 16, 16): 'border',
    (64, 112, 12): 'land',
    (224, 0, 0): 'company 0',
    (56, 144, 232): 'company 1',
}

# gradlow's owners palette: the classes first, then company k at 5 + k.
GRADLOW_OWNER_CLASSES = ['water', 'border', 'land', 'town', 'industry']


def gradlow_owner_class(index):
    if index < len(GRADLOW_OWNER_CLASSES):
        return GRADLOW_OWNER_CLASSES[index]
    return 'company %d' % (index - len(GRADLOW_OWNER_CLASSES))


def compare_maps(case, ours_height, ours_owners, shots):
    """The height pictures pixel for pixel; the owners pictures reduced to
    classes, but at tile 0, which OpenTTD makes water."""
    problems = []
    theirs = pngread.read(shots['heightmap'])
    if (theirs['width'], theirs['height']) != (256, 256):
        return ['OpenTTD heightmap is %dx%d' % (theirs['width'], theirs['height'])]
    diff = [(c, y) for y in range(256) for c in range(256)
            if ours_height['rgb'][y][c] != theirs['rgb'][y][c]]
    if diff:
        c, y = diff[0]
        problems.append('heightmap: %d pixels differ, first (%d, %d): ours %r, OpenTTD %r'
                        % (len(diff), c, y, ours_height['rgb'][y][c], theirs['rgb'][y][c]))
    mini = pngread.read(shots['minimap'])
    if (mini['width'], mini['height']) != (256, 256):
        return problems + ['OpenTTD minimap is %dx%d' % (mini['width'], mini['height'])]
    wrong, seen = [], set()
    for y in range(256):
        for c in range(256):
            if (c, y) == (255, 0):  # tile 0
                continue
            ours = gradlow_owner_class(ours_owners['indexes'][y][c])
            got = OPENTTD_OWNER_COLOURS.get(mini['rgb'][y][c], 'another colour')
            if ours != got:
                wrong.append((c, y, ours, got))
            seen.add(got)
    if seen != set(OPENTTD_OWNER_COLOURS.values()):
        problems.append('minimap: classes seen %s' % sorted(seen))
    if wrong:
        problems.append('minimap: %d pixels of another class, first %r' % (len(wrong), wrong[0]))
    return problems


def run_map_case(program, case, work):
    sv, bare, problems = encode(program, case, work, map_data(case))
    if problems:
        return problems
    problems = check_savegame(sv, case, bare)
    height, p1 = gradlow_picture(program, sv, 'height', work)
    owners, p2 = gradlow_picture(program, sv, 'owners', work)
    shots, p3 = screenshots_in_openttd(sv, work)
    problems += p1 + p2 + p3
    if problems:
        return problems
    return compare_maps(case, height, owners, shots)


# ---- cases ------------------------------------------------------------------

def run_case(program, case, work):
    sv, bare, problems = encode(program, case, work)
    if problems:
        return problems
    problems = check_savegame(sv, case, bare)
    return problems + check_load(case, *load_in_openttd(sv, work))


def run_negative(program, work):
    case = NEGATIVE
    sv, bare, problems = encode(program, case, work)
    if problems:
        return problems
    problems = check_savegame(sv, case, bare)
    tl = VARIANTS[case['variant']]['title_length']
    damaged = bytearray(sv)
    damaged[tl] ^= 0x01
    status, err, console = load_in_openttd(bytes(damaged), work)
    if status != 0:
        problems.append(exit_problem(status, err))
    if MARKER in console:
        problems.append('a savegame with a damaged title checksum loaded')
    if 'Game Load Failed' not in console:
        problems.append('no "Game Load Failed" in the console log')
    return problems


def run_sample(work):
    case = SAMPLE_CASE
    if not os.path.exists(SAMPLE):
        return ['%s is missing' % os.path.normpath(SAMPLE)]
    with open(SAMPLE, 'rb') as f:
        sv = f.read()
    problems = check_savegame(sv, case, None)
    case = dict(case, gamelog=[VARIANTS[case['variant']]['conversion']])
    return problems + check_load(case, *load_in_openttd(sv, work))


# ---- the listing's facts against OpenTTD's console ---------------------------
#
# Synthetic games with known companies, encoded with gradlow, listed with
# `gradlow -l --json` and loaded by a dedicated OpenTTD server, whose
# `getdate` and `companies` must print what gradlow read. One game for each
# rule of the import check shows OpenTTD failing as gradlow predicted.

# Where the records lie (from the format notes, independent of gradlow's
# table): companies, their year founded, the custom names and the map.
FACT_LAYOUT = {
    'ttd': dict(companies=338530, company_size=946, founded=694,
                names=454898, name_size=32, owner=19642, type_height=487801,
                detail=553337, moved=True),
    'tto': dict(companies=175542, company_size=818, founded=580,
                names=284486, name_size=24, owner=15270, type_height=300829,
                detail=366365, moved=False),
}
COLOURS = ['dark blue', 'pale green', 'pink', 'yellow', 'red', 'light blue',
           'green', 'dark green', 'blue', 'cream', 'mauve', 'purple', 'orange',
           'brown', 'grey', 'white']
TTO_COLOURS = [0, 14, 3, 4, 11, 7, 12, 1, 8, 6, 9, 13, 15, 5, 10, 2]


def company(slot, name_id, money, loan, colour, founded, president=0x0006,
            name=None, president_name=None, kind='custom', president_kind='empty'):
    return dict(slot=slot, name_id=name_id, president=president, money=money,
                loan=loan, colour=colour, founded=founded, name=name,
                president_name=president_name, kind=kind,
                president_kind=president_kind)


# The rail block whose owner the unused-owner games set.
RAIL_BLOCK = [(x, y) for y in range(40, 48) for x in range(40, 48)]


def rule(name, title, variant='ttd', loan=300, **more):
    """A game of one unnamed company, player 1's, with one fault (or none)
    of the import check."""
    kind = 0x4C00 if variant == 'tto' else 0x7000
    return dict(name=name, variant=variant, title=title, date=10958, loan=loan,
                mult=1, players=(0, 0xFF), names={},
                companies=[company(0, kind, 0, 0, 0, 1950, kind='unnamed')], **more)


FACT_CASES = [
    dict(name='facts-ttd', variant='ttd', title='Gradlow Facts Deluxe',
         date=11158, loan=300, mult=1, players=(0, 0xFF),
         names={1: b'Alpha Rail', 2: b'J. Smith', 499: b'Last Slot Haulage Company Ltd 32'},
         companies=[
             company(0, 0x7801, -12345, 250000, 3, 1948, president=0x7802,
                     name='Alpha Rail', president_name='J. Smith',
                     president_kind='custom'),
             company(2, 0x7000, 500000, 0, 11, 1930, president=0x1234,
                     kind='unnamed', president_kind='automatic'),
             company(5, 0x70E4, 1, 100000, 15, 1949, kind='automatic'),
             company(7, 0x79F3, -2000000, 750000, 0, 1921,
                     name='Last Slot Haulage Company Ltd 32'),
         ], problems=[], outcome='loads'),
    dict(name='facts-ttdp-x2', variant='ttd', title='Gradlow Facts Patch',
         date=16438, loan=500, mult=2, players=(3, 1),
         names={0: b'Moved Lines', 9: b'Second Line'},
         companies=[
             company(1, 0x7809, 77777, 0, 8, 1960, name='Second Line'),
             company(3, 0x7800, -1, 123000, 12, 1961, name='Moved Lines'),
         ], problems=[], outcome='loads'),
    dict(name='facts-tto', variant='tto', title='Gradlow Facts TT',
         date=4212, loan=250, mult=1, players=(0, 0xFF),
         names={3: b'Beta Haul', 4: b'A. Jones', 199: b'Gamma Lines Of Last Slot'},
         companies=[
             company(0, 0x5203, -54321, 150000, 1, 1930, president=0x0004,
                     name='Beta Haul', president_name='A. Jones',
                     president_kind='custom'),
             company(4, 0x4C00, 300000, 0, 15, 1931, president=0x4CDA,
                     kind='unnamed', president_kind='automatic'),
             # An automatic name of Transport Tycoon is not tested: every id
             # tried besides those above stops OpenTTD 13 in `companies`.
             company(6, 0x52C7, 9, 1000, 9, 1925, name='Gamma Lines Of Last Slot'),
         ], problems=[], outcome='loads'),
    rule('rule-openttd-water-tile', 'Gradlow Bad Water', water=(100, 120, 0x50),
         problems=['openttd_water_tile'], outcome='crash'),
    rule('rule-no-town', 'Gradlow No Town', towns=0, problems=['no_town'],
         outcome='no-town'),
    rule('rule-no-loan', 'Gradlow No Loan', variant='tto', loan=0,
         problems=['no_loan'], outcome='crash'),
    rule('rule-unused-owner', 'Gradlow Unused Owner', rail_owner=3,
         problems=['unused_owner'], outcome='tiles-removed'),
    rule('rule-used-owner', 'Gradlow Used Owner', rail_owner=0, problems=[],
         outcome='tiles-kept'),
]
FACT_NAMES = [c['name'] for c in FACT_CASES]


def fact_game(case):
    """The bare data of a facts case: the least OpenTTD loads, then the
    case's companies, names, tiles and faults."""
    d = bytearray(bare_data(dict(case, chunks=None)))
    lay = FACT_LAYOUT[case['variant']]
    shift = (case['mult'] - 1) * VEHICLE_ARRAY_SIZE if lay['moved'] else 0
    if case.get('towns', 1) == 0:
        struct.pack_into('<H', d, 612, 0)
    slots = VARIANTS[case['variant']]['slots'] + shift
    d[slots], d[slots + 1] = case['players']
    for slot, text in case['names'].items():
        at = lay['names'] + shift + slot * lay['name_size']
        d[at:at + len(text)] = text
    for c in case['companies']:
        at = lay['companies'] + c['slot'] * lay['company_size']
        struct.pack_into('<HIxxxxH', d, at, c['name_id'], 0, c['president'])
        struct.pack_into('<iiB', d, at + 16, c['money'], c['loan'], c['colour'])
        struct.pack_into('<H', d, at + lay['founded'], c['founded'])
    # Clear land of nobody's, so that a company's tiles stand out on the
    # owner map.
    d[lay['owner']:lay['owner'] + 65536] = b'\x10' * 65536
    if 'rail_owner' in case:
        for x, y in RAIL_BLOCK:
            t = y * 256 + x
            d[lay['type_height'] + shift + t] = 0x10
            d[lay['detail'] + shift + t] = 0x01
            d[lay['owner'] + t] = case['rail_owner']
    if 'water' in case:
        x, y, detail = case['water']
        t = y * 256 + x
        d[lay['type_height'] + shift + t] = 0x60
        d[lay['detail'] + shift + t] = detail
        d[lay['owner'] + t] = 0x11
    return bytes(d)


def encode_facts(program, case, work):
    """Encodes the case's game; returns (savegame path, problems)."""
    src_dir = os.path.join(work, 'bare')
    out_dir = os.path.join(work, 'out')
    os.makedirs(src_dir)
    os.makedirs(out_dir)
    big = os.path.join(src_dir, case['title'] + '.big')
    with open(big, 'wb') as f:
        f.write(fact_game(case))
    r = subprocess.run([program, '-e', big, out_dir + '/'],
                       stdin=subprocess.DEVNULL, capture_output=True,
                       text=True, errors='replace', timeout=RUN_TIMEOUT)
    names = os.listdir(out_dir)
    if r.returncode != 0 or len(names) != 1:
        return None, ['gradlow -e exited %d and wrote %s: %s' % (
            r.returncode, names, (r.stdout + r.stderr).strip()[-300:])]
    return os.path.join(out_dir, names[0]), []


def listed(program, savegame):
    """gradlow's JSON entry of the savegame, or an error text."""
    r = subprocess.run([program, '-l', '--json', savegame],
                       stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=RUN_TIMEOUT)
    lines = r.stdout.decode('utf-8', 'replace').splitlines()
    if r.returncode != 0 or len(lines) != 1:
        return None, 'gradlow -l --json exited %d: %r' % (r.returncode, lines)
    return json.loads(lines[0]), None


def check_listed_facts(case, entry):
    """gradlow's facts against the values the case wrote."""
    problems = []
    want_date = date_text(case['date'])
    if entry.get('date') != want_date:
        problems.append('gradlow date %r, expected %s' % (entry.get('date'), want_date))
    got = entry.get('companies') or []
    if [c['slot'] for c in got] != [c['slot'] for c in case['companies']]:
        problems.append('gradlow companies in slots %s, expected %s' % (
            [c['slot'] for c in got], [c['slot'] for c in case['companies']]))
        return problems
    colours = TTO_COLOURS if case['variant'] == 'tto' else range(16)
    for c, g in zip(case['companies'], got):
        want = dict(name=c['name'], name_kind=c['kind'],
                    president=c['president_name'],
                    president_kind=c['president_kind'], money=c['money'],
                    loan=c['loan'], colour=COLOURS[colours[c['colour']]],
                    founded=c['founded'],
                    player=(1 if case['players'][0] == c['slot'] else
                            2 if case['players'][1] == c['slot'] else None))
        for key, value in want.items():
            if g.get(key) != value:
                problems.append('gradlow company %d %s %r, expected %r'
                                % (c['slot'], key, g.get(key), value))
    codes = [p.get('code') for p in entry.get('problems') or []]
    if codes != case['problems']:
        problems.append('gradlow problems %s, expected %s' % (codes, case['problems']))
    return problems


COMPANY_LINE = re.compile(
    r"^#:(\d+)\(([^)]*)\) Company Name: '(.*)'  Year Founded: (\d+)  "
    r"Money: (-?\d+)  Loan: (-?\d+)", re.M)


def serve_in_openttd(savegame, work, commands, name='openttd'):
    """Runs a dedicated server on the savegame's bytes and types `commands`
    into its console, a second apart (each runs once the one before has);
    returns (status, output, directory)."""
    t, game, env = sandbox(savegame, work, {}, name)
    cmd = openttd_command(t, game, '-D')
    p = subprocess.Popen(cmd, cwd=t, env=env, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        for line in commands + ['quit']:
            time.sleep(1)
            p.stdin.write(line.encode() + b'\n')
            p.stdin.flush()
    except (BrokenPipeError, OSError):
        pass  # it stopped by itself
    try:
        out, _ = p.communicate(timeout=RUN_TIMEOUT + 30)
    except (subprocess.TimeoutExpired, ValueError):
        p.kill()
        out, _ = p.communicate()
    return p.returncode, out.decode('utf-8', 'replace'), t


def check_against_openttd(entry, output):
    """gradlow's date and companies against OpenTTD's `getdate` and
    `companies`."""
    problems = []
    m = re.search(r'^Date: (\S+)$', output, re.M)
    if not m or m.group(1) != entry.get('date'):
        problems.append('OpenTTD date %s, gradlow %s' % (m and m.group(1), entry.get('date')))
    seen = {int(m.group(1)) - 1: m for m in COMPANY_LINE.finditer(output)}
    got = {c['slot']: c for c in entry.get('companies') or []}
    if sorted(seen) != sorted(got):
        return problems + ['OpenTTD companies %s, gradlow %s' % (sorted(seen), sorted(got))]
    for slot, m in seen.items():
        g = got[slot]
        name = {'custom': g['name'], 'unnamed': 'Unnamed'}.get(g['name_kind'])
        if (m.group(3) != name if name is not None
                else not m.group(3).endswith(' Transport')):
            problems.append('company %d: OpenTTD name %r, gradlow %r (%s)'
                            % (slot, m.group(3), g['name'], g['name_kind']))
        for what, value, mine in (('colour', m.group(2).lower(), g['colour']),
                                  ('year founded', int(m.group(4)), g['founded']),
                                  ('money', int(m.group(5)), g['money']),
                                  ('loan', int(m.group(6)), g['loan'])):
            if value != mine:
                problems.append('company %d: OpenTTD %s %r, gradlow %r'
                                % (slot, what, value, mine))
    return problems


def rail_block_kept(directory):
    """Whether the rail block shows on OpenTTD's owner map as something other
    than the clear land beside it (the map is mirrored: pixel (255 - x, y))."""
    shot = os.path.join(directory, 'screenshot', 'owners.png')
    if not os.path.exists(shot):
        return None
    with open(shot, 'rb') as f:
        rgb = pngread.read(f.read())['rgb']
    def pixel(x, y):
        return rgb[y][255 - x]
    land = pixel(60, 60)
    return all(pixel(x, y) != land for x, y in RAIL_BLOCK)


def check_outcome(case, status, output, directory):
    """OpenTTD's outcome against the one gradlow's problems predict."""
    outcome = case['outcome']
    crashed = status == 134 or status == -6
    if outcome == 'crash':
        return [] if crashed else ['OpenTTD did not stop (status %s)' % status]
    if crashed or status != 0:
        return ['OpenTTD exit status %s' % status]
    if outcome == 'no-town':
        return [] if 'there is no town in this scenario' in output else \
            ['OpenTTD started a game without a town']
    if 'Game Load Failed' in output:
        return ['OpenTTD: %s' % re.search(r'Game Load Failed.*', output).group(0)]
    if outcome in ('tiles-removed', 'tiles-kept'):
        kept = rail_block_kept(directory)
        if kept is None:
            return ['OpenTTD saved no owner map']
        if kept != (outcome == 'tiles-kept'):
            return ['OpenTTD %s the rail tiles' % ('kept' if kept else 'removed')]
    return []


def run_facts(program, case, work):
    savegame, problems = encode_facts(program, case, work)
    if problems:
        return problems
    entry, error = listed(program, savegame)
    if error:
        return [error]
    problems = check_listed_facts(case, entry)
    with open(savegame, 'rb') as f:
        game = f.read()
    status, output, directory = serve_in_openttd(
        game, work, ['getdate', 'companies', 'screenshot minimap owners'])
    problems += check_outcome(case, status, output, directory)
    if case['outcome'] in ('loads', 'tiles-removed', 'tiles-kept'):
        problems += check_against_openttd(entry, output)
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--program', help='path to the gradlow executable')
    ap.add_argument('--case', action='append', choices=ALL_NAMES + FACT_NAMES,
                    help='run only this case (may be repeated)')
    ap.add_argument('--list', action='store_true', help='list the cases')
    ap.add_argument('--keep', action='store_true',
                    help='keep the working directory')
    args = ap.parse_args()
    if args.list:
        print('\n'.join(ALL_NAMES + FACT_NAMES))
        return 0
    if not args.program:
        ap.error('--program is required')
    program = os.path.abspath(args.program)
    names = args.case or ALL_NAMES + FACT_NAMES

    passed = failed = 0
    problem = None
    if not os.access(program, os.X_OK):
        problem = '%s is not an executable program' % program
    elif not shutil.which('timeout') or not shutil.which('unshare'):
        problem = 'the timeout and unshare commands are needed'
    else:
        problem = isolation_problem() or ensure_openttd()
    if problem:
        print('FAIL setup: %s' % problem)
        print('0 passed, 1 failed')
        return 1

    root = tempfile.mkdtemp(prefix='gradlow-openttd-')
    try:
        for name in names:
            work = os.path.join(root, name)
            os.makedirs(work)
            if name == NEGATIVE['name']:
                problems = run_negative(program, work)
            elif name == SAMPLE_CASE['name']:
                problems = run_sample(work)
            elif name in FACT_NAMES:
                case = next(c for c in FACT_CASES if c['name'] == name)
                problems = run_facts(program, case, work)
            elif name.startswith('map-'):
                case = next(c for c in MAP_CASES if c['name'] == name)
                problems = run_map_case(program, case, work)
            else:
                case = next(c for c in CASES if c['name'] == name)
                problems = run_case(program, case, work)
            if problems:
                failed += 1
                print('FAIL %s: %s' % (name, '; '.join(problems)))
            else:
                passed += 1
                print('PASS %s' % name)
            sys.stdout.flush()
    finally:
        if args.keep:
            print('working directory kept: %s' % root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
