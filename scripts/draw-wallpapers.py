#!/usr/bin/env python3
"""Draws the wallpapers of the conversations: the motifs of the patterned presets, the tiles of
the tiled ones and the three built-in photos, and checks the catalogue they serve.

    draw-wallpapers.py           draws every motif and tile the catalogue asks for, and the photos
    draw-wallpapers.py --check   fails unless the catalogue, the drawn files and the photos agree

The catalogue is resources/wallpapers/WallpaperPresets/catalog.json, a list of presets: an "id", a
French "name", optional bubble "colors", and either a "pattern" (a tile's "width" and "height" in
points, the "surface" gradient's colours, the "ink" gradient's colours and the "intensity" the ink
shows with through the motif) or "tile": true. The key "motif" names the drawing of a patterned
preset; the application ignores it.

Each motif is an alpha mask, "<id>-motif.png" beside the catalogue: white shapes at low opacity on a
clear tile, through which the application lets its ink gradient show over the surface gradient, so
that one drawing suits a light and a dark preset alike. A tiled preset's picture, "<id>.jpg", is
drawn at three pixels a point. Both repeat seamlessly: every shape that crosses an edge is drawn
again on the opposite edge. The shapes come from a seeded generator, so a run draws the same bytes
again.

The photos ("ChatMountains", "ChatCoast", "ChatFoliage", each a JPEG with its "-thumb" for the
appearance grid) are layered noise: ridges, swell and leaves cut from seeded fractal noise, with
haze between the layers and a fine grain over all. Drawing needs Pillow (Debian's python3-pil); the
check reads the catalogue and the files' headers only.
"""
import json
import math
import pathlib
import random
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PRESETS = ROOT / "resources" / "wallpapers" / "WallpaperPresets"
CATALOGUE = PRESETS / "catalog.json"
OUT = ROOT / "resources" / "wallpapers"
# A colour text: a number sign and six hexadecimal digits, nothing else.
COLOUR = re.compile(r"^#[0-9A-Fa-f]{6}$")
# The ids a conversation without a wallpaper is drawn over: both must stay in the catalogue.
REQUIRED = ("dub-nocturne", "papier-creme")
PATTERN_KEYS = {"width": int, "height": int, "surface": list, "ink": list, "intensity": (int, float)}
# The built-in photos and their grid thumbnails.
PHOTOS = ("ChatMountains", "ChatCoast", "ChatFoliage")
PHOTO_SIZE = (1600, 1000)
THUMB_SIDE = 240
# A motif is drawn at two pixels a point, a tile at three; both first at four times that, then
# reduced, for smooth edges.
MOTIF_RATIO = 2
TILE_RATIO = 3
SUPERSAMPLE = 4
JPEG_START = b"\xff\xd8\xff"
PNG_START = b"\x89PNG\r\n\x1a\n"


def wrapped(x, y, reach, size):
    """The copies of a shape at (x, y) that a tile's repeat shows: itself and, where it crosses
    an edge, its twins beyond the opposite one."""
    w, h = size
    xs = [x] + ([x + w] if x - reach < 0 else []) + ([x - w] if x + reach > w else [])
    ys = [y] + ([y + h] if y - reach < 0 else []) + ([y - h] if y + reach > h else [])
    return [(a, b) for a in xs for b in ys]


class Mask:
    """An alpha mask drawn in the tile's points, each shape at its own opacity."""

    def __init__(self, size, scale):
        from PIL import Image, ImageDraw
        self.size, self.scale = size, scale
        self.image = Image.new("L", (round(size[0] * scale), round(size[1] * scale)), 0)
        self.draw = ImageDraw.Draw(self.image)

    def _xy(self, points):
        return [(x * self.scale, y * self.scale) for x, y in points]

    def line(self, points, width, opacity):
        self.draw.line(self._xy(points), fill=round(255 * opacity), width=max(1, round(width * self.scale)),
                       joint="curve")

    def polygon(self, points, opacity):
        self.draw.polygon(self._xy(points), fill=round(255 * opacity))

    def circle(self, x, y, r, opacity, stroke=0):
        box = [(x - r) * self.scale, (y - r) * self.scale, (x + r) * self.scale, (y + r) * self.scale]
        if stroke:
            self.draw.ellipse(box, outline=round(255 * opacity), width=max(1, round(stroke * self.scale)))
        else:
            self.draw.ellipse(box, fill=round(255 * opacity))


def quadratic(p0, p1, p2, steps=24):
    return [((1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0],
             (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1])
            for t in (k / steps for k in range(steps + 1))]


def vagues(mask, rng):
    # Three rows of swell, each a whole number of periods across the tile so that it meets itself.
    w, h = mask.size
    for row in range(3):
        y = h / 6 + row * h / 3
        amp = 5 + rng.random() * 3
        points = []
        for k in range(4):
            x0, x1 = w * k / 4, w * (k + 1) / 4
            points += quadratic((x0, y), ((x0 + x1) / 2, y - amp if k % 2 == 0 else y + amp), (x1, y))
        mask.line(points, 3, 0.35 + 0.1 * row)


def bulles(mask, rng):
    for _ in range(9):
        x, y, r = rng.uniform(0, mask.size[0]), rng.uniform(0, mask.size[1]), rng.uniform(3, 11)
        for a, b in wrapped(x, y, r + 2, mask.size):
            mask.circle(a, b, r, 0.55, stroke=1.6)
            mask.circle(a - r * 0.35, b - r * 0.35, r * 0.22, 0.45)


def feuilles(mask, rng):
    for _ in range(7):
        x, y = rng.uniform(0, mask.size[0]), rng.uniform(0, mask.size[1])
        angle, length = math.radians(rng.uniform(0, 360)), rng.uniform(12, 20)
        c, s = math.cos(angle), math.sin(angle)
        outline = quadratic((0, 0), (length * 0.5, -length * 0.35), (length, 0)) + \
            quadratic((length, 0), (length * 0.5, length * 0.35), (0, 0))
        for a, b in wrapped(x, y, length, mask.size):
            turned = [(a + px * c - py * s, b + px * s + py * c) for px, py in outline]
            mask.polygon(turned, 0.4)
            mask.line(turned, 1, 0.6)
            mask.line([(a, b), (a + length * 0.9 * c, b + length * 0.9 * s)], 1, 0.6)


def etoiles(mask, rng):
    for _ in range(14):
        x, y, r = rng.uniform(0, mask.size[0]), rng.uniform(0, mask.size[1]), rng.uniform(0.8, 2.2)
        for a, b in wrapped(x, y, r * 3, mask.size):
            if r > 1.8:
                # A few bright ones get four points.
                mask.polygon([(a + math.cos(k * math.pi / 4) * (r * 3 if k % 2 == 0 else r * 0.8),
                               b + math.sin(k * math.pi / 4) * (r * 3 if k % 2 == 0 else r * 0.8)) for k in range(8)],
                             0.8)
            else:
                mask.circle(a, b, r, 0.4 + r * 0.2)


def grain(mask, rng):
    # A paper's fibres: many faint short strokes and specks, for the quiet presets.
    w, h = mask.size
    for _ in range(int(w * h / 40)):
        x, y = rng.uniform(0, w), rng.uniform(0, h)
        if rng.random() < 0.6:
            mask.circle(x, y, rng.uniform(0.3, 0.7), rng.uniform(0.3, 0.7))
        else:
            angle, length = rng.uniform(0, math.pi), rng.uniform(2, 5)
            for a, b in wrapped(x, y, length, mask.size):
                mask.line([(a, b), (a + math.cos(angle) * length, b + math.sin(angle) * length)], 0.4,
                          rng.uniform(0.25, 0.5))


MOTIFS = {"vagues": vagues, "bulles": bulles, "feuilles": feuilles, "etoiles": etoiles, "grain": grain}


def motif_picture(preset):
    from PIL import Image
    pattern = preset["pattern"]
    size = (pattern["width"], pattern["height"])
    mask = Mask(size, MOTIF_RATIO * SUPERSAMPLE)
    MOTIFS[preset["motif"]](mask, random.Random(preset["id"]))
    alpha = mask.image.resize((size[0] * MOTIF_RATIO, size[1] * MOTIF_RATIO), Image.LANCZOS)
    picture = Image.new("RGBA", alpha.size, (255, 255, 255, 0))
    picture.putalpha(alpha)
    return picture


def terrazzo(rng, side):
    """Stone chips of a few colours scattered over a pale cement."""
    from PIL import Image, ImageDraw
    scale = TILE_RATIO * SUPERSAMPLE
    image = Image.new("RGB", (side * scale, side * scale), (236, 230, 219))
    draw = ImageDraw.Draw(image)
    chips = [(196, 112, 86), (92, 120, 112), (210, 172, 110), (120, 118, 132), (250, 248, 242)]
    for _ in range(110):
        x, y, r = rng.uniform(0, side), rng.uniform(0, side), rng.uniform(1.2, 5.5)
        colour = rng.choice(chips)
        corners = rng.randint(4, 7)
        spin = rng.uniform(0, math.tau)
        radii = [r * rng.uniform(0.6, 1.0) for _ in range(corners)]
        for a, b in wrapped(x, y, r, (side, side)):
            draw.polygon([((a + math.cos(spin + k * math.tau / corners) * radii[k]) * scale,
                           (b + math.sin(spin + k * math.tau / corners) * radii[k]) * scale) for k in range(corners)],
                         fill=colour)
    return image


def carreaux(rng, side):
    """Cement tiles: four quarter rosettes meeting at the corners, a lozenge in the middle."""
    from PIL import Image, ImageDraw
    scale = TILE_RATIO * SUPERSAMPLE
    s = side * scale
    image = Image.new("RGB", (s, s), (240, 234, 222))
    draw = ImageDraw.Draw(image)
    blue, ochre, ink = (58, 92, 124), (204, 150, 72), (44, 52, 64)
    for cx, cy in ((0, 0), (s, 0), (0, s), (s, s)):
        for radius, colour in ((s * 0.42, blue), (s * 0.34, (240, 234, 222)), (s * 0.26, ochre), (s * 0.12, ink)):
            draw.ellipse([cx - radius, cy - radius, cx + radius, cy + radius], fill=colour)
    half = s / 2
    for reach, colour in ((s * 0.2, blue), (s * 0.13, (240, 234, 222)), (s * 0.07, ochre)):
        draw.polygon([(half, half - reach), (half + reach, half), (half, half + reach), (half - reach, half)],
                     fill=colour)
    return image


TILES = {"terrazzo": terrazzo, "carreaux": carreaux}
# A tile's side in points.
TILE_SIDE = 120


def tile_picture(preset):
    from PIL import Image
    side = TILE_SIDE
    picture = TILES[preset["id"]](random.Random(preset["id"]), side)
    return picture.resize((side * TILE_RATIO, side * TILE_RATIO), Image.LANCZOS)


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


def colour_problems(name, field, colours):
    if not isinstance(colours, list):
        return [f"{name}: {field} is not a list of colours"]
    return [f"{name}: {field} {c!r} is not #RRGGBB" for c in colours if not isinstance(c, str) or not COLOUR.match(c)]


def problems(presets, folder=PRESETS):
    """What is wrong with the catalogue and the drawn files; empty when they agree."""
    found = []
    if not isinstance(presets, list):
        return ["the catalogue is not a list of presets"]
    ids = [p.get("id") for p in presets if isinstance(p, dict)]
    for required in REQUIRED:
        if required not in ids:
            found.append(f"the preset {required!r} is missing")
    for preset in presets:
        if not isinstance(preset, dict):
            found.append(f"{preset!r} is not a preset")
            continue
        name = preset.get("id", "?")
        if not isinstance(preset.get("id"), str) or not isinstance(preset.get("name"), str):
            found.append(f"{name}: a preset needs a text id and name")
        colors = preset.get("colors")
        if colors is not None:
            if not isinstance(colors, dict) or any(
                    key not in ("outgoing", "incoming", "text") or
                    (value is not None and (not isinstance(value, int) or not 0 <= value <= 0xFFFFFF))
                    for key, value in colors.items()):
                found.append(f"{name}: colors must map outgoing, incoming and text to 0xRRGGBB")
        if "tile" in preset and not isinstance(preset["tile"], bool):
            found.append(f"{name}: tile is true or false")
        pattern = preset.get("pattern")
        if pattern is not None:
            if not isinstance(pattern, dict) or any(
                    not isinstance(pattern.get(key), kind) or isinstance(pattern.get(key), bool)
                    for key, kind in PATTERN_KEYS.items()):
                found.append(f"{name}: a pattern needs width, height, surface, ink and intensity")
                continue
            found += colour_problems(name, "surface", pattern["surface"]) + colour_problems(name, "ink", pattern["ink"])
            if not pattern["surface"] or not pattern["ink"]:
                found.append(f"{name}: a gradient needs a colour")
            if pattern["width"] <= 0 or pattern["height"] <= 0:
                found.append(f"{name}: a motif's tile has a size")
            if not 0 <= pattern["intensity"] <= 1:
                found.append(f"{name}: the intensity is from 0 to 1")
            if preset.get("motif") not in MOTIFS:
                found.append(f"{name}: no drawing for the motif {preset.get('motif')!r}")
            motif = folder / f"{name}-motif.png"
            if not motif.is_file() or not motif.read_bytes().startswith(PNG_START):
                found.append(f"{name}: {motif.name} is not drawn")
        elif preset.get("tile") is True:
            if name not in TILES:
                found.append(f"{name}: no drawing for the tile")
            image = folder / f"{name}.jpg"
            if not image.is_file() or not image.read_bytes().startswith(JPEG_START):
                found.append(f"{name}: {image.name} is not drawn")
        else:
            found.append(f"{name}: a preset of the catalogue is patterned or tiled")
    return found


def main(argv):
    presets = json.loads(CATALOGUE.read_text())
    if "--check" in argv:
        found = problems(presets) + photo_problems()
        for problem in found:
            print(problem, file=sys.stderr)
        return 1 if found else 0
    PRESETS.mkdir(parents=True, exist_ok=True)
    for preset in presets:
        if preset.get("pattern"):
            motif_picture(preset).save(PRESETS / f"{preset['id']}-motif.png", optimize=True)
        elif preset.get("tile"):
            tile_picture(preset).save(PRESETS / f"{preset['id']}.jpg", quality=88, optimize=True)
    draw_photos()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
