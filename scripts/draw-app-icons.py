#!/usr/bin/env python3
"""Draws the application's alternate icons as SVG under resources/AlternateIcons/, and checks the
catalogue they serve.

    draw-app-icons.py           draws every icon the catalogue names
    draw-app-icons.py --check   fails unless the catalogue and the drawn icons agree

Every icon is the same mark, a speech bubble holding the family's motif (a leaf, a horizon with
its sun, or the bare bubble), over a rounded square filled with the icon's gradient. The drawing
keeps to SVG Tiny, what Qt's renderer draws, so one file serves the window icon and the chooser's
tiles. The file of an icon is named by its artwork name: the id, but "Original" for
"ZelvoIcon-FlatOriginal". The catalogue is resources/AlternateIcons/catalog.json.
"""
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "resources" / "AlternateIcons"
CATALOGUE = OUT / "catalog.json"
# The defaults of the light and the dark mode: both must stay in the catalogue.
REQUIRED = ("ZelvoIcon-Feuille1", "ZelvoIcon-HorizonSombre1")
COLOUR = re.compile(r"^#[0-9A-F]{6}$")

# id: (motif, top colour, bottom colour, mark colour, motif colour)
LOOKS = {
    "ZelvoIcon-Feuille1": ("leaf", "#5FBF7A", "#1F7A4D", "#FFFFFF", "#2E8B57"),
    "ZelvoIcon-Feuille2": ("leaf", "#A8E6CF", "#3FB68E", "#FFFFFF", "#1F8A6A"),
    "ZelvoIcon-Feuille3": ("leaf", "#F2B45A", "#B5542D", "#FFF7EA", "#B5542D"),
    "ZelvoIcon-HorizonSombre1": ("horizon", "#1B2A4A", "#0B1020", "#E8EEFF", "#F5B942"),
    "ZelvoIcon-HorizonClair1": ("horizon", "#BFE3FF", "#5AA9E6", "#FFFFFF", "#F28C28"),
    "ZelvoIcon-HorizonAube1": ("horizon", "#FFB8A1", "#8E5BA8", "#FFF4EE", "#E8505B"),
    "ZelvoIcon-FlatOriginal": ("bubble", "#2F80ED", "#2F80ED", "#FFFFFF", "#2F80ED"),
    "ZelvoIcon-BulleNuit": ("bubble", "#3A3F58", "#14161F", "#9FB4FF", "#14161F"),
}

SIZE = 256


def artwork_name(icon_id):
    return "Original" if icon_id == "ZelvoIcon-FlatOriginal" else icon_id


def bubble():
    """The speech bubble: a rounded body and its tail at the lower left."""
    return ("M64 72 Q64 52 84 52 L172 52 Q192 52 192 72 L192 148 Q192 168 172 168 L108 168 "
            "L76 200 L80 168 Q64 166 64 148 Z")


def motif(kind, ink):
    if kind == "leaf":
        return (f'<path d="M96 146 Q92 88 160 76 Q166 140 104 150 Z" fill="{ink}"/>'
                f'<path d="M100 148 Q124 116 148 92" fill="none" stroke="#FFFFFF" stroke-width="5" '
                'stroke-linecap="round"/>')
    if kind == "horizon":
        # The sun half risen over the horizon, and the sea's line under it.
        return (f'<path d="M100 130 A28 28 0 0 1 156 130 Z" fill="{ink}"/>'
                f'<path d="M84 134 L172 134" stroke="{ink}" stroke-width="6" stroke-linecap="round" fill="none"/>'
                f'<path d="M100 148 L156 148" stroke="{ink}" stroke-width="5" stroke-linecap="round" '
                'stroke-opacity="0.6" fill="none"/>')
    return (f'<circle cx="100" cy="110" r="9" fill="{ink}"/><circle cx="128" cy="110" r="9" fill="{ink}"/>'
            f'<circle cx="156" cy="110" r="9" fill="{ink}"/>')


def draw(icon_id):
    kind, top, bottom, mark, ink = LOOKS[icon_id]
    return (f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" width="{SIZE}" '
            f'height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">\n'
            f'<defs><linearGradient id="fond" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
            '</linearGradient></defs>\n'
            f'<rect x="8" y="8" width="240" height="240" rx="56" ry="56" fill="url(#fond)"/>\n'
            f'<path d="{bubble()}" fill="{mark}"/>\n'
            f'{motif(kind, ink)}\n'
            '</svg>\n')


def catalogue_ids():
    """The catalogue's ids in order; fails on any entry of the wrong form."""
    families = json.loads(CATALOGUE.read_text(encoding="utf-8"))
    ids = []
    for family in families:
        if not isinstance(family.get("name"), str) or not isinstance(family.get("icons"), list):
            raise SystemExit(f"{CATALOGUE.name}: a family needs a name and its icons")
        for icon in family["icons"]:
            if not isinstance(icon.get("id"), str) or not isinstance(icon.get("name"), str):
                raise SystemExit(f"{CATALOGUE.name}: an icon needs an id and a name")
            ids.append(icon["id"])
    return ids


def check():
    ids = catalogue_ids()
    faults = [f"{wanted} is missing from the catalogue" for wanted in REQUIRED if wanted not in ids]
    for icon_id in ids:
        if icon_id not in LOOKS:
            faults.append(f"{icon_id} has no drawing")
            continue
        if any(not COLOUR.match(colour) for colour in LOOKS[icon_id][1:]):
            faults.append(f"{icon_id} has a colour that is not #RRGGBB")
        path = OUT / f"{artwork_name(icon_id)}.svg"
        if not path.exists() or path.read_text(encoding="utf-8") != draw(icon_id):
            faults.append(f"{path.name} is not drawn as the script draws it")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


def main():
    if "--check" in sys.argv[1:]:
        return check()
    for icon_id in catalogue_ids():
        (OUT / f"{artwork_name(icon_id)}.svg").write_text(draw(icon_id), encoding="utf-8")
    return check()


if __name__ == "__main__":
    sys.exit(main())
