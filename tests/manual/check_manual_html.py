#!/usr/bin/env python3
"""Checks the manual's HTML page (gradlow-manual.html of the Windows zip)
against gradlow.md: its heading names the version, every table and every
example block is rendered as one (no Markdown left as text), and every link
of the manual leads to a heading of the page.

Usage: check_manual_html.py --html PAGE --manual gradlow.md --program-version VERSION
Prints each problem; exit status 1 if there is one.
"""

import argparse
import re
import sys

TABLE_RULE = re.compile(r'^\s*\|(?:-+\|)+\s*$', re.M)
FENCE = re.compile(r'^```console\s*$', re.M)


def problems(page, manual, version):
    found = []
    heading = re.search(r'<h1[^>]*>(.*?)</h1>', page, re.S)
    if not heading or heading.group(1).strip() != 'gradlow %s user manual' % version:
        found.append('the first heading is %r' % (heading.group(1) if heading else None))
    tables, rules = page.count('<table>'), len(TABLE_RULE.findall(manual))
    if tables != rules:
        found.append('%d tables in the page, %d in the manual' % (tables, rules))
    blocks, fences = page.count('<pre><code class="language-console">'), len(FENCE.findall(manual))
    if blocks != fences:
        found.append('%d example blocks in the page, %d in the manual' % (blocks, fences))
    text = re.sub(r'<pre>.*?</pre>', '', page, flags=re.S)
    for left in ('```', '|---', '](#'):
        if left in text:
            found.append('Markdown left as text: %r' % left)
    ids = set(re.findall(r'\bid="([^"]+)"', page))
    targets = set(re.findall(r'\bhref="#([^"]+)"', page))
    for target in sorted(targets - ids):
        found.append('a link to #%s, which no heading has' % target)
    for target in sorted(set(re.findall(r'\]\(#([^)]+)\)', manual)) - targets):
        found.append('the manual links to #%s, the page does not' % target)
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--html', required=True)
    ap.add_argument('--manual', required=True)
    ap.add_argument('--program-version', required=True)
    args = ap.parse_args()
    with open(args.html, encoding='utf-8') as f:
        page = f.read()
    with open(args.manual, encoding='utf-8') as f:
        manual = f.read()
    found = problems(page, manual, args.program_version)
    for problem in found:
        print('%s: %s' % (args.html, problem))
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
