#!/usr/bin/env python3
"""Fails when a view spells a colour in hex ("#c5221f"): the views take their colours by role from
the `Theme` singleton (ZelvoChat/Theme/Theme.h), the one place where the light and dark palettes are
written, so that a colour changed there changes everywhere and the dark appearance misses no view.
A colour a view needs that the theme lacks is added to the theme under the name of its role.

    scripts/check-colours.py [FILE.qml ...]     every view of the repository when no file is named
"""
import os, re, subprocess, sys

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
# A quoted hex colour: "#rgb", "#rrggbb" or "#aarrggbb", in either quote.
hex_colour = re.compile(r'''(["'])#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})\1''')


def views():
    listed = subprocess.run(['git', 'ls-files', '-z', '--cached', '--others', '--exclude-standard', '*.qml'],
                            cwd=root, capture_output=True, check=True).stdout.decode()
    return [os.path.join(root, name) for name in listed.split('\0') if name]


def without_comments(line, in_block):
    """The line with its comments blanked, and whether a block comment runs on past it."""
    out, i = [], 0
    while i < len(line):
        if in_block:
            end = line.find('*/', i)
            if end < 0:
                return ''.join(out), True
            i, in_block = end + 2, False
        elif line.startswith('//', i):
            break
        elif line.startswith('/*', i):
            in_block, i = True, i + 2
        elif line[i] in '"\'':
            quote, j = line[i], i + 1
            while j < len(line) and line[j] != quote:
                j += 2 if line[j] == '\\' else 1
            out.append(line[i:j + 1])
            i = j + 1
        else:
            out.append(line[i])
            i += 1
    return ''.join(out), in_block


def faults_in(path):
    faults, in_block = [], False
    shown = os.path.relpath(path, root)
    for number, line in enumerate(open(path, encoding='utf-8', errors='replace'), 1):
        code, in_block = without_comments(line, in_block)
        for match in hex_colour.finditer(code):
            faults.append(f'{shown}:{number}: {match.group(0)} is spelled in the view: take the colour of its '
                          f'role from Theme (ZelvoChat/Theme/Theme.h), adding the role there if it is new')
    return faults


def main(arguments):
    paths = [os.path.abspath(name) for name in arguments] or views()
    faults = [fault for path in paths for fault in faults_in(path)]
    if faults:
        print('\n'.join(faults), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
