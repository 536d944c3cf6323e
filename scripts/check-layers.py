#!/usr/bin/env python3
"""Fails when a header include points up the area order written in scripts/layers.txt."""
import os, re, sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
order, library = {}, None
for line in open(os.path.join(root, 'scripts', 'layers.txt')):
    line = line.split('#', 1)[0].strip()
    if not line:
        continue
    if line.startswith('['):
        library = line.strip('[]')
        order[library] = []
    else:
        order[library].append(line)

include = re.compile(r'^\s*#\s*include\s+"(ParlumeCore|ZelvoChat)/([^/"]+)/')
libraries = list(order)
faults = []
for library in libraries:
    base = os.path.join(root, library)
    for folder, _, files in os.walk(base):
        relative = os.path.relpath(folder, base)
        if relative == '.' or not any(f.endswith(('.h', '.cpp')) for f in files):
            continue
        area = relative.split(os.sep)[0]
        if area not in order[library]:
            faults.append(f'{library}/{relative}: area {area} is not listed in scripts/layers.txt')
            continue
        for name in files:
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(folder, name)
            for number, text in enumerate(open(path, errors='replace'), 1):
                if re.match(r'^\s*#\s*include\s+"[^"]*/', text) and not include.match(text):
                    faults.append(f'{library}/{relative}/{name}:{number}: include without its library name')
                match = include.match(text)
                if not match:
                    continue
                target_library, target_area = match.groups()
                where = f'{library}/{relative}/{name}:{number}'
                if libraries.index(target_library) > libraries.index(library):
                    faults.append(f'{where}: {library} includes {target_library}')
                elif target_library != library:
                    continue
                elif target_area not in order[library]:
                    faults.append(f'{where}: unknown area {target_area}')
                elif order[library].index(target_area) > order[library].index(area):
                    faults.append(f'{where}: {area} includes {target_area}, which lies above it')
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
