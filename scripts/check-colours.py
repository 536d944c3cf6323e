#!/usr/bin/env python3
"""Fails when a view spells a colour: in hex ("#c5221f"), by name ("white"; "transparent" is no
colour and stays) or as a call (Qt.rgba, Qt.hsla). The views take their colours by role from
the `Theme` singleton (ZelvoChat/Theme/Theme.h), the one place where the light and dark palettes are
written, so that a colour changed there changes everywhere and the dark appearance misses no view.
A colour a view needs that the theme lacks is added to the theme under the name of its role; a tint
of a role is `Theme.alpha(Theme.role, opacity)`.

The views that still spell named or computed colours (the drawings of their own: the poster, the
wordmark, the call surfaces) are listed in scripts/colours-allowed.txt with how many they spell. The
list only shrinks: a listed view may not spell more, and one that spells fewer lowers its figure.

    scripts/check-colours.py [FILE.qml ...]     every view of the repository when no file is named
"""
import os, re, subprocess, sys

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
# A quoted hex colour: "#rgb", "#rrggbb" or "#aarrggbb", in either quote.
hex_colour = re.compile(r'''(["'])#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})\1''')
# The colour names QML takes (the SVG names), quoted.
colour_names = set('''
aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet brown
burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan
darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid
darkred darksalmon darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet
deeppink deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro
ghostwhite gold goldenrod gray grey green greenyellow honeydew hotpink indianred indigo ivory khaki
lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral lightcyan lightgoldenrodyellow
lightgray lightgreen lightgrey lightpink lightsalmon lightseagreen lightskyblue lightslategray
lightslategrey lightsteelblue lightyellow lime limegreen linen magenta maroon mediumaquamarine
mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue mediumspringgreen mediumturquoise
mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite navy oldlace olive olivedrab
orange orangered orchid palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru
pink plum powderblue purple red rosybrown royalblue saddlebrown salmon sandybrown seagreen seashell
sienna silver skyblue slateblue slategray slategrey snow springgreen steelblue tan teal thistle tomato
turquoise violet wheat white whitesmoke yellow yellowgreen
'''.split())
named_colour = re.compile(r'''(["'])([A-Za-z]+)\1''')
colour_call = re.compile(r'\bQt\.(?:rgba|hsla|hsva)\s*\(')
allowed_path = os.path.join(root, 'scripts', 'colours-allowed.txt')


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


def allowed():
    """The views allowed to spell named or computed colours, with how many each may spell."""
    figures = {}
    for line in open(allowed_path, encoding='utf-8'):
        line = line.split('#', 1)[0].split()
        if line:
            figures[line[0]] = int(line[1])
    return figures


def faults_in(path, allowance):
    faults, spelled, in_block = [], [], False
    shown = os.path.relpath(path, root)
    for number, line in enumerate(open(path, encoding='utf-8', errors='replace'), 1):
        code, in_block = without_comments(line, in_block)
        for match in hex_colour.finditer(code):
            faults.append(f'{shown}:{number}: {match.group(0)} is spelled in the view: take the colour of its '
                          f'role from Theme (ZelvoChat/Theme/Theme.h), adding the role there if it is new')
        spelled += [(number, m.group(0)) for m in named_colour.finditer(code) if m.group(2).lower() in colour_names]
        spelled += [(number, m.group(0) + '...)') for m in colour_call.finditer(code)]
    figure = allowance.get(shown.replace(os.sep, '/'), 0)
    if len(spelled) > figure:
        faults += [f'{shown}:{number}: {what} is spelled in the view: take the colour of its role from Theme '
                   f'(ZelvoChat/Theme/Theme.h), or a tint of it from Theme.alpha, adding the role there if it is new'
                   + (f' ({figure} allowed in scripts/colours-allowed.txt, {len(spelled)} spelled)' if figure else '')
                   for number, what in spelled]
    elif len(spelled) < figure:
        faults.append(f'{shown}: spells {len(spelled)} colours, fewer than the {figure} of scripts/colours-allowed.txt:'
                      f' lower its figure there' + (' (or take it off the list)' if not spelled else ''))
    return faults


def main(arguments):
    paths = [os.path.abspath(name) for name in arguments] or views()
    allowance = allowed()
    faults = [fault for path in paths for fault in faults_in(path, allowance)]
    if not arguments:
        present = {os.path.relpath(path, root).replace(os.sep, '/') for path in paths}
        faults += [f'scripts/colours-allowed.txt: {name} is no view of the repository: take it off the list'
                   for name in allowance if name not in present]
    if faults:
        print('\n'.join(faults), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
