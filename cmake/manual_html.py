#!/usr/bin/env python3
"""Makes the manual as one HTML page, for the Windows download, whose
players open it in a browser: gradlow.md rendered by Python-Markdown (its
tables, fenced code and heading anchors), the headings' anchors made as the
manual's own links name them.

  manual_html.py gradlow.md gradlow-manual.html
"""

import html
import re
import sys

import markdown


def anchor(text, separator):
    """A heading's anchor as the manual's links write it: lower case, the
    letters, digits, spaces, hyphens and underscores kept, a space becoming
    a hyphen (so "Listing savegames: `-l`, `--list`" gives
    "listing-savegames--l---list")."""
    text = re.sub(r'<[^>]*>', '', html.unescape(text)).lower()
    return re.sub(r'[^\w\- ]', '', text).replace(' ', separator)


def main(source, target):
    with open(source, encoding='utf-8') as f:
        text = f.read()
    md = markdown.Markdown(extensions=['tables', 'fenced_code', 'toc'],
                           extension_configs={'toc': {'slugify': anchor}})
    body = md.convert(text)
    title = re.sub(r'[#`]', '', text.split('\n', 1)[0]).strip()
    page = ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
            '<title>%s</title>\n<style>\n'
            'body { font-family: sans-serif; max-width: 52em; margin: 1em auto; padding: 0 1em;'
            ' line-height: 1.45; }\n'
            'pre { background: #f4f4f4; padding: 0.6em; overflow-x: auto; }\n'
            'code { font-family: monospace; }\n'
            'table { border-collapse: collapse; margin: 0.8em 0; }\n'
            'th, td { border: 1px solid #bbb; padding: 0.25em 0.5em; text-align: left;'
            ' vertical-align: top; }\n'
            '</style>\n</head>\n<body>\n%s\n</body>\n</html>\n') % (html.escape(title), body)
    with open(target, 'w', encoding='utf-8', newline='\n') as f:
        f.write(page)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit('usage: manual_html.py gradlow.md gradlow-manual.html')
    main(sys.argv[1], sys.argv[2])
