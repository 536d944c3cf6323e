#!/usr/bin/env python3
"""Draws the built-in stickers' preview pictures as SVG under resources/stickers/.

Each sticker is a die-cut figure: a white outline around a round creature in a colour of its own,
with eyes, cheeks and a mouth that vary from one sticker to the next. The pictures are small
(a few hundred bytes) and scale to any size the bubbles ask for.
"""
import hashlib
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = ROOT / "ZelvoChat" / "Stickers" / "BuiltInSticker.cpp"
OUT = ROOT / "resources" / "stickers"

COLOURS = ["#2BA89F", "#F2A541", "#E4572E", "#5B8E7D", "#7D5BA6", "#3F88C5", "#F28482", "#84A59D",
           "#C4A000", "#2E4057", "#D1495B", "#66A182"]


def figure(suffix: str) -> str:
    digest = hashlib.sha256(suffix.encode()).digest()
    body = COLOURS[digest[0] % len(COLOURS)]
    accent = COLOURS[digest[1] % len(COLOURS)]
    eye_gap = 18 + digest[2] % 10
    mouth = digest[3] % 3
    shell = digest[4] % 2
    mouths = [
        "M44 78 Q64 96 84 78",  # smile
        "M48 84 L80 84",  # straight
        "M50 86 Q64 72 78 86",  # doubt
    ]
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">',
        '<circle cx="64" cy="66" r="58" fill="#FFFFFF"/>',
        f'<circle cx="64" cy="66" r="52" fill="{body}"/>',
    ]
    if shell:
        parts.append(f'<path d="M22 58 Q64 4 106 58 Z" fill="{accent}" opacity="0.85"/>')
    else:
        parts.append(f'<circle cx="96" cy="32" r="14" fill="{accent}" stroke="#FFFFFF" stroke-width="5"/>')
    for side in (-1, 1):
        cx = 64 + side * eye_gap
        parts.append(f'<circle cx="{cx}" cy="62" r="9" fill="#FFFFFF"/>')
        parts.append(f'<circle cx="{cx + side * 2}" cy="64" r="4.5" fill="#1B1B1B"/>')
        parts.append(f'<circle cx="{64 + side * (eye_gap + 14)}" cy="80" r="6" fill="#FFFFFF" opacity="0.35"/>')
    parts.append(f'<path d="{mouths[mouth]}" fill="none" stroke="#1B1B1B" stroke-width="5" stroke-linecap="round"/>')
    parts.append("</svg>")
    return "".join(parts) + "\n"


def main() -> None:
    suffixes = re.findall(r'\{"([A-Za-z0-9-]+)", "', TABLE.read_text(encoding="utf-8"))
    OUT.mkdir(parents=True, exist_ok=True)
    for suffix in suffixes:
        (OUT / f"Sticker-{suffix}.svg").write_text(figure(suffix), encoding="utf-8")


if __name__ == "__main__":
    main()
