#!/usr/bin/env python3
"""Fails when an include points up the order written in scripts/layers.txt, or when a product file
includes a header of the tests.

Both include forms are read ("…" and <…>). An include names a project header when it resolves to a
file below the repository's root or below tests/ (the tests' include folder); it resolves first
against the root, as the compiler does.
"""
import os, re, sys

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
tests = os.path.join(root, 'tests')

# [Library] uses A B: the areas of each library from the ground up, and the libraries it may include.
order, uses, library = {}, {}, None
for line in open(os.path.join(root, 'scripts', 'layers.txt')):
    line = line.split('#', 1)[0].strip()
    if not line:
        continue
    header = re.fullmatch(r'\[([^\]]+)\](?:\s+uses\s+(.+))?', line)
    if header:
        library = header.group(1)
        order[library] = []
        uses[library] = (header.group(2) or '').split()
    else:
        order[library].append(line)
libraries = list(order)
for library, used in uses.items():
    for name in used:
        if name not in order:
            sys.exit(f'scripts/layers.txt: {library} uses {name}, which has no section')

# The folders that only use the products: nothing includes them but themselves.
consumers = ['tests', 'bench', 'fuzz']

include = re.compile(r'^\s*#\s*include\s+(["<])([^">]+)[">]')


def resolve(path):
    """The project file an include names, below the root or below tests/, or None."""
    for base in (root, tests):
        candidate = os.path.normpath(os.path.join(base, path))
        if os.path.isfile(candidate):
            return candidate
    return None


def inside(path, folder):
    return os.path.commonpath([path, folder]) == folder


def area_of(library, relative):
    """The area of a file inside a library folder; None for a file at the library's root, which
    sits above all of its areas (a program's main.cpp, or every file of a flat library)."""
    parts = relative.split('/')
    return parts[0] if len(parts) > 1 else None


faults = []
for top in libraries + consumers:
    base = os.path.join(root, top)
    product = top in order
    for folder, _, files in os.walk(base):
        relative_folder = os.path.relpath(folder, base).replace(os.sep, '/')
        sources = [f for f in files if f.endswith(('.h', '.cpp'))]
        if not sources:
            continue
        area = None if relative_folder == '.' else relative_folder.split('/')[0]
        if product and area is not None and area not in order[top]:
            faults.append(f'{top}/{relative_folder}: area {area} is not listed in scripts/layers.txt')
            continue
        for name in sources:
            path = os.path.join(folder, name)
            shown = os.path.relpath(path, root)
            for number, text in enumerate(open(path, errors='replace'), 1):
                match = include.match(text)
                if not match:
                    continue
                quote, target = match.groups()
                where = f'{shown}:{number}'
                first = target.split('/')[0]
                resolved = resolve(target)
                if resolved is not None and inside(resolved, tests):
                    if product:
                        faults.append(f'{where}: {top} includes {target} from tests/')
                    continue
                if first not in order or '/' not in target:
                    if product and quote == '"' and '/' in target:
                        faults.append(f'{where}: include without its library name')
                    continue
                if resolved is None:
                    faults.append(f'{where}: {target} names no header of {first}')
                    continue
                if not product:
                    target_area = area_of(first, target.split('/', 1)[1])
                    if target_area is not None and target_area not in order[first]:
                        faults.append(f'{where}: unknown area {target_area}')
                    continue
                if first != top:
                    if first not in uses[top]:
                        faults.append(f'{where}: {top} includes {first}')
                    continue
                target_area = area_of(first, target.split('/', 1)[1])
                if target_area is None:
                    if area is not None:
                        faults.append(f'{where}: {area} includes {target}, at the top of {top}')
                elif target_area not in order[top]:
                    faults.append(f'{where}: unknown area {target_area}')
                elif area is not None and order[top].index(target_area) > order[top].index(area):
                    faults.append(f'{where}: {area} includes {target_area}, which lies above it')
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
