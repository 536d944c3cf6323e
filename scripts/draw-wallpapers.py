#!/usr/bin/env python3
"""Draws the motifs of the conversation wallpapers as SVG tiles under resources/wallpapers/, and
the three built-in photos, and checks the catalogue they serve.

    draw-wallpapers.py           draws every motif the catalogue names, and the photos
    draw-wallpapers.py --check   fails unless the catalogue, the drawn tiles and the photos agree

The photos ("ChatMountains", "ChatCoast", "ChatFoliage", each a JPEG with its "-thumb" for the
appearance grid) are layered noise: ridges, swell and leaves cut from seeded fractal noise, with
haze between the layers and a fine grain over all. Drawing them needs Pillow (Debian's
python3-pil); the check reads only the files.

Each motif is an alpha mask: white shapes at low fill and stroke opacity (what SVG Tiny, Qt's
renderer, draws) on a clear square, laid in repeat over a
preset's gradient, so that one drawing suits a light and a dark preset alike. A tile repeats
seamlessly: every shape that crosses an edge is drawn again on the opposite edge. The shapes come
from a seeded generator, so a run draws the same bytes again. The catalogue is
resources/wallpapers/WallpaperPresets/catalog.json; "uni" is the plain gradient and has no tile.
"""
import json
import math
import pathlib
import random
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CATALOGUE = ROOT / "resources" / "wallpapers" / "WallpaperPresets" / "catalog.json"
OUT = ROOT / "resources" / "wallpapers"
SIZE = 96  # the drawing's own square; the views scale it to the preset's tile
PLAIN = "uni"
COLOUR = re.compile(r"^#[0-9A-F]{6}$")
# The ids stored choices fall back to: both must stay in the catalogue.
REQUIRED = ("dub-nocturne", "papier-creme")
# The built-in photos and their grid thumbnails.
PHOTOS = ("ChatMountains", "ChatCoast", "ChatFoliage")
PHOTO_SIZE = (1600, 1000)
THUMB_SIDE = 240
JPEG_START = b"\xff\xd8\xff"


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


def noise(rng, length, octaves=5, base=6):
    """Seeded fractal noise along a line: smoothly interpolated random values, each octave twice as
    fine and half as strong as the last; 0 to 1."""
    total = [0.0] * length
    weight, cells, norm = 1.0, base, 0.0
    for _ in range(octaves):
        knots = [rng.random() for _ in range(cells + 2)]
        for i in range(length):
            t = i / length * cells
            k = int(t)
            f = t - k
            f = f * f * (3 - 2 * f)
            total[i] += weight * (knots[k] * (1 - f) + knots[k + 1] * f)
        norm += weight
        weight *= 0.5
        cells *= 2
    return [v / norm for v in total]


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def vertical(size, top, bottom):
    from PIL import Image
    w, h = size
    column = Image.new("RGB", (1, h))
    column.putdata([mix(top, bottom, y / (h - 1)) for y in range(h)])
    return column.resize(size)


def haze(image, colour, top, bottom, strength):
    """A band of mist, clearest at `top`, thickest at `bottom`, blended over the picture."""
    from PIL import Image
    w, h = image.size
    mask = Image.new("L", (1, h))
    mask.putdata([0 if y < top else round(255 * strength * min(1, (y - top) / max(1, bottom - top))) for y in range(h)])
    image.paste(Image.new("RGB", image.size, colour), (0, 0), mask.resize(image.size))


def ridge(image, rng, colour, middle, height, roughness):
    from PIL import ImageDraw
    w, h = image.size
    line = noise(rng, w, octaves=roughness)
    points = [(x, middle - (line[x] - 0.5) * 2 * height) for x in range(w)]
    ImageDraw.Draw(image).polygon(points + [(w, h), (0, h)], fill=colour)


def grain(image, rng, amount):
    from PIL import Image
    speckle = Image.effect_noise(image.size, 40).convert("RGB")
    return Image.blend(image, speckle, amount)


def mountains(rng):
    image = vertical(PHOTO_SIZE, (182, 196, 214), (236, 226, 214))
    w, h = PHOTO_SIZE
    layers = [((150, 163, 184), 0.42, 120, 6), ((118, 134, 160), 0.52, 110, 6), ((86, 104, 132), 0.62, 100, 7),
              ((58, 76, 102), 0.74, 90, 7), ((34, 48, 66), 0.88, 70, 8)]
    for colour, middle, height, roughness in layers:
        ridge(image, rng, colour, middle * h, height, roughness)
        haze(image, (226, 228, 232), int(middle * h - height * 0.2), int(middle * h + height), 0.55)
    return grain(image, rng, 0.03)


def coast(rng):
    from PIL import Image, ImageDraw, ImageFilter
    w, h = PHOTO_SIZE
    image = vertical(PHOTO_SIZE, (250, 196, 150), (255, 232, 200))
    horizon = int(h * 0.48)
    sea = vertical((w, h - horizon), (40, 82, 112), (18, 44, 66))
    draw = ImageDraw.Draw(sea)
    # Swell: thin light streaks, longer near the shore.
    for _ in range(900):
        y = rng.random() ** 0.7 * (h - horizon)
        x = rng.uniform(0, w)
        length = 8 + y / (h - horizon) * 70
        shade = round(70 + rng.random() * 60)
        draw.line([(x, y), (x + length, y)], fill=(shade, shade + 30, shade + 50), width=1 + int(y / 260))
    image.paste(sea.filter(ImageFilter.GaussianBlur(1.2)), (0, horizon))
    # The volcanic headland on the left, black rock falling into the sea, with a paler rim.
    draw = ImageDraw.Draw(image)
    line = noise(rng, w, octaves=7)
    reach = int(w * 0.46)
    cliff = [(x, horizon + 24 - (line[x] * 0.6 + 0.4) * 300 * (1 - x / reach) ** 0.6) for x in range(reach)]
    draw.polygon(cliff + [(reach, horizon + 40), (0, horizon + 90)], fill=(30, 27, 31))
    for x in range(0, reach, 2):
        draw.line([(x, cliff[x][1]), (x, cliff[x][1] + 5)], fill=(92, 74, 66))
    # The black-sand beach in front, and the foam where the swell breaks on it.
    sand = noise(rng, w, octaves=4)
    shore = [(x, h * 0.8 + (sand[x] - 0.5) * 90 - x / w * 40) for x in range(0, w, 4)] + [(w, h * 0.8 - 40)]
    draw.polygon(shore + [(w, h), (0, h)], fill=(36, 33, 34))
    draw.line(shore, fill=(232, 238, 236), width=6)
    draw.line([(x, y + 10) for x, y in shore], fill=(160, 184, 190), width=2)
    return grain(image.filter(ImageFilter.GaussianBlur(0.6)), rng, 0.035)


def foliage(rng):
    from PIL import Image, ImageDraw, ImageFilter
    w, h = PHOTO_SIZE
    image = vertical(PHOTO_SIZE, (22, 52, 34), (10, 30, 20))
    # Three depths of leaves, the far ones blurred and dark, the near ones sharp and bright.
    for depth, (count, blur, light) in enumerate([(70, 6, 0.35), (55, 3, 0.6), (40, 0, 1.0)]):
        layer = Image.new("RGBA", PHOTO_SIZE, (0, 0, 0, 0))
        draw = ImageDraw.Draw(layer)
        for _ in range(count):
            cx, cy = rng.uniform(-100, w + 100), rng.uniform(-100, h + 100)
            length, width = rng.uniform(160, 360), rng.uniform(40, 110)
            angle = rng.uniform(0, 6.283)
            green = mix((24, 70, 40), (96, 168, 82), rng.random() * light)
            dx, dy = math.cos(angle), math.sin(angle)
            outline = []
            for k in range(33):
                t = k / 32
                along = (t - 0.5) * length
                across = math.sin(t * math.pi) * width / 2
                outline.append((cx + dx * along - dy * across, cy + dy * along + dx * across))
            for k in range(32, -1, -1):
                t = k / 32
                along = (t - 0.5) * length
                across = -math.sin(t * math.pi) * width / 2
                outline.append((cx + dx * along - dy * across, cy + dy * along + dx * across))
            draw.polygon(outline, fill=green + (255,))
            vein = mix(green, (200, 230, 170), 0.35)
            draw.line([(cx - dx * length / 2, cy - dy * length / 2), (cx + dx * length / 2, cy + dy * length / 2)],
                      fill=vein + (255,), width=2 + depth)
        if blur:
            layer = layer.filter(ImageFilter.GaussianBlur(blur))
        image.paste(layer, (0, 0), layer)
    return grain(image, rng, 0.03)


DRAWN_PHOTOS = {"ChatMountains": mountains, "ChatCoast": coast, "ChatFoliage": foliage}


def draw_photos():
    for name in PHOTOS:
        picture = DRAWN_PHOTOS[name](random.Random(name))
        picture.save(OUT / f"{name}.jpg", quality=82, optimize=True)
        thumb = picture.copy()
        thumb.thumbnail((THUMB_SIDE, THUMB_SIDE))
        thumb.save(OUT / f"{name}-thumb.jpg", quality=85, optimize=True)


def photo_problems():
    found = []
    for name in PHOTOS:
        for file in (f"{name}.jpg", f"{name}-thumb.jpg"):
            path = OUT / file
            if not path.is_file() or not path.read_bytes().startswith(JPEG_START):
                found.append(f"resources/wallpapers/{file} is not drawn")
    return found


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
        found = problems(presets) + photo_problems()
        for problem in found:
            print(problem, file=sys.stderr)
        return 1 if found else 0
    OUT.mkdir(parents=True, exist_ok=True)
    for pattern in sorted({p.get("pattern", PLAIN) for p in presets} - {PLAIN}):
        (OUT / f"{pattern}.svg").write_text(drawing(pattern))
    draw_photos()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
