#!/usr/bin/env python3
"""Draws the motifs of the conversation wallpapers as SVG tiles under resources/wallpapers/, and
checks the catalogue they serve.

    draw-wallpapers.py           draws every motif the catalogue names
    draw-wallpapers.py --check   fails unless the catalogue and the drawn tiles agree

Each motif is an alpha mask: white shapes at low fill and stroke opacity (what SVG Tiny, Qt's
renderer, draws) on a clear square, laid in repeat over a
preset's gradient, so that one drawing suits a light and a dark preset alike. A tile repeats
seamlessly: every shape that crosses an edge is drawn again on the opposite edge. The shapes come
from a seeded generator, so a run draws the same bytes again. The catalogue is
resources/app/ConversationPalettes.json; "uni" is the plain gradient and has no tile.
"""
import json
import math
import pathlib
import random
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CATALOGUE = ROOT / "resources" / "app" / "ConversationPalettes.json"
OUT = ROOT / "resources" / "wallpapers"
SIZE = 96  # the drawing's own square; the views scale it to the preset's tile
PLAIN = "uni"
COLOUR = re.compile(r"^#[0-9A-F]{6}$")
# The ids stored choices fall back to: both must stay in the catalogue.
REQUIRED = ("dub-nocturne", "papier-creme")


def wrapped(x, y, reach):
    """The copies of a shape at (x, y) that a tile's repeat shows: itself and, where it crosses
    an edge, its twins beyond the opposite one."""
    xs = [x] + ([x + SIZE] if x - reach < 0 else []) + ([x - SIZE] if x + reach > SIZE else [])
    ys = [y] + ([y + SIZE] if y - reach < 0 else []) + ([y - SIZE] if y + reach > SIZE else [])
    return [(a, b) for a in xs for b in ys]


def vagues(rng):
    # Three rows of swell, each a full period across the tile so that it meets itself.
    paths = []
    for row in range(3):
        y = 16 + row * 32
        amp = 5 + rng.random() * 3
        d = f"M0 {y:.1f} " + " ".join(
            f"Q{24 + 48 * k:.1f} {y - amp if k % 2 == 0 else y + amp:.1f} {48 * (k + 1):.1f} {y:.1f}" for k in range(2))
        paths.append(f'<path d="{d}" fill="none" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round" '
                     f'stroke-opacity="{0.35 + 0.1 * row:.2f}"/>')
    return paths


def bulles(rng):
    shapes = []
    for _ in range(9):
        x, y, r = rng.uniform(0, SIZE), rng.uniform(0, SIZE), rng.uniform(3, 11)
        for a, b in wrapped(x, y, r + 2):
            shapes.append(f'<circle cx="{a:.1f}" cy="{b:.1f}" r="{r:.1f}" fill="none" stroke="#FFFFFF" '
                          f'stroke-width="1.6" stroke-opacity="0.55"/>')
            shapes.append(f'<circle cx="{a - r * 0.35:.1f}" cy="{b - r * 0.35:.1f}" r="{r * 0.22:.1f}" '
                          f'fill="#FFFFFF" fill-opacity="0.45"/>')
    return shapes


def feuilles(rng):
    shapes = []
    for _ in range(7):
        x, y = rng.uniform(0, SIZE), rng.uniform(0, SIZE)
        angle, length = rng.uniform(0, 360), rng.uniform(12, 20)
        leaf = (f"M0 0 Q{length * 0.5:.1f} {-length * 0.35:.1f} {length:.1f} 0 "
                f"Q{length * 0.5:.1f} {length * 0.35:.1f} 0 0 Z M0 0 L{length * 0.9:.1f} 0")
        for a, b in wrapped(x, y, length):
            shapes.append(f'<path d="{leaf}" transform="translate({a:.1f} {b:.1f}) rotate({angle:.0f})" '
                          f'fill="#FFFFFF" fill-opacity="0.4" stroke="#FFFFFF" stroke-opacity="0.6" '
                          f'stroke-width="1"/>')
    return shapes


def etoiles(rng):
    shapes = []
    for _ in range(14):
        x, y, r = rng.uniform(0, SIZE), rng.uniform(0, SIZE), rng.uniform(0.8, 2.2)
        for a, b in wrapped(x, y, r * 3):
            if r > 1.8:
                # A few bright ones get four points.
                pts = " ".join(
                    f"{a + math.cos(k * math.pi / 4) * (r * 3 if k % 2 == 0 else r * 0.8):.1f},"
                    f"{b + math.sin(k * math.pi / 4) * (r * 3 if k % 2 == 0 else r * 0.8):.1f}" for k in range(8))
                shapes.append(f'<polygon points="{pts}" fill="#FFFFFF" fill-opacity="0.8"/>')
            else:
                shapes.append(f'<circle cx="{a:.1f}" cy="{b:.1f}" r="{r:.1f}" fill="#FFFFFF" '
                              f'fill-opacity="{0.4 + r * 0.2:.2f}"/>')
    return shapes


MOTIFS = {"vagues": vagues, "bulles": bulles, "feuilles": feuilles, "etoiles": etoiles}


def drawing(pattern):
    rng = random.Random(pattern)
    body = "".join(MOTIFS[pattern](rng))
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
            f'viewBox="0 0 {SIZE} {SIZE}">{body}</svg>\n')


def problems(presets):
    """What is wrong with the catalogue and the drawn tiles; empty when they agree."""
    found = []
    ids = [p.get("id") for p in presets]
    for required in REQUIRED:
        if required not in ids:
            found.append(f"the preset {required!r} is missing")
    for preset in presets:
        name = preset.get("id", "?")
        colours = list(preset.get("colors", [])) + list(preset.get("surface", []))
        if not preset.get("colors"):
            found.append(f"{name}: no gradient")
        for colour in colours:
            if not isinstance(colour, str) or not COLOUR.match(colour):
                found.append(f"{name}: {colour!r} is not #RRGGBB")
        pattern = preset.get("pattern", PLAIN)
        if pattern == PLAIN:
            continue
        if pattern not in MOTIFS:
            found.append(f"{name}: no drawing for the motif {pattern!r}")
        elif not (OUT / f"{pattern}.svg").is_file():
            found.append(f"{name}: resources/wallpapers/{pattern}.svg is not drawn")
        elif (OUT / f"{pattern}.svg").read_text() != drawing(pattern):
            found.append(f"{name}: resources/wallpapers/{pattern}.svg is not what the generator draws")
        if not isinstance(preset.get("tile"), int) or preset["tile"] <= 0:
            found.append(f"{name}: a motif needs a tile size")
    return found


def main(argv):
    presets = json.loads(CATALOGUE.read_text())
    if "--check" in argv:
        found = problems(presets)
        for problem in found:
            print(problem, file=sys.stderr)
        return 1 if found else 0
    OUT.mkdir(parents=True, exist_ok=True)
    for pattern in sorted({p.get("pattern", PLAIN) for p in presets} - {PLAIN}):
        (OUT / f"{pattern}.svg").write_text(drawing(pattern))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
