#!/usr/bin/env python3
"""Fills the folder of optional artwork that the relay serves under /artwork/, and writes the two
catalogues the application carries, from the same files, so that their digests and sizes always
match what is served.

    make-artwork.py FILES_FOLDER CATALOGUE_FOLDER

FILES_FOLDER receives "<sha256>.<extension>" for every sticker (its full drawing, from
resources/stickers), every alternative application icon, every wallpaper and every downloadable
sound (resources/sounds, and resources/artwork-sounds by file name). CATALOGUE_FOLDER receives "OptionalArtwork.json" (stickers and icons)
and "WallpaperPresets/MobileMedia.json" (wallpapers and sounds).
"""
import hashlib
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Wallpapers of the conversations, drawn here: a soft gradient with a few round shapes.
WALLPAPERS = {
    "Aube": ("#F6D6AD", "#F29E8E", "#FFFFFF"),
    "Lagune": ("#A8DADC", "#457B9D", "#F1FAEE"),
    "Sous-bois": ("#B7C9A8", "#52734D", "#FEFFDE"),
}

# Alternative application icons: the tortoise shell of the application in other colours.
ICONS = {
    "Nuit": ("#1D3557", "#A8DADC"),
    "Corail": ("#E76F51", "#FFE8D6"),
}


def wallpaper(top: str, bottom: str, dots: str) -> bytes:
    shapes = "".join(
        f'<circle cx="{x}" cy="{y}" r="{r}" fill="{dots}" fill-opacity="0.18"/>'
        for x, y, r in ((180, 240, 120), (820, 520, 180), (420, 1500, 220), (960, 1800, 90))
    )
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="1080" height="1920" viewBox="0 0 1080 1920">'
        '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
        f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
        '</linearGradient></defs><rect width="1080" height="1920" fill="url(#g)"/>'
        f"{shapes}</svg>\n"
    ).encode()


def icon(shell: str, face: str) -> bytes:
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024">'
        f'<rect x="64" y="64" width="896" height="896" rx="200" fill="{face}"/>'
        f'<ellipse cx="512" cy="560" rx="300" ry="220" fill="{shell}"/>'
        f'<circle cx="820" cy="470" r="80" fill="{shell}"/>'
        '<path d="M330 520 L430 440 L530 520 L630 440 L700 520" stroke="#FFFFFF" stroke-width="26" '
        'fill="none" stroke-linecap="round" stroke-linejoin="round"/></svg>\n'
    ).encode()


def sticker(svg: bytes) -> bytes:
    # The full drawing: the same vector picture, told to open at 1024 pixels.
    text = svg.decode()
    opening_end = text.index(">", text.index("<svg"))
    opening = re.sub(r'\s(width|height)="[^"]*"', "", text[:opening_end])
    return (opening + ' width="1024" height="1024"' + text[opening_end:]).encode()


def main() -> int:
    files = pathlib.Path(sys.argv[1])
    catalogues = pathlib.Path(sys.argv[2])
    files.mkdir(parents=True, exist_ok=True)
    (catalogues / "WallpaperPresets").mkdir(parents=True, exist_ok=True)

    def stored(data: bytes, extension: str) -> dict:
        digest = hashlib.sha256(data).hexdigest()
        target = files / f"{digest}.{extension}"
        if not target.exists() or target.read_bytes() != data:
            target.write_bytes(data)
        asset = {"sha256": digest, "size": len(data)}
        if extension != "png":
            asset["fileExtension"] = extension
        return asset

    stickers = {
        path.stem: stored(sticker(path.read_bytes()), "svg")
        for path in sorted((ROOT / "resources" / "stickers").glob("Sticker-*.svg"))
    }
    icons = {name: stored(icon(*colours), "svg") for name, colours in ICONS.items()}
    wallpapers = {name: stored(wallpaper(*colours), "svg") for name, colours in WALLPAPERS.items()}
    sounds = {path.stem: stored(path.read_bytes(), "wav") for path in sorted((ROOT / "resources" / "sounds").glob("*.wav"))}
    # The catalogue's sounds that are not shipped, listed by their file name: the name a slot's
    # choice carries.
    sounds.update(
        {path.name: stored(path.read_bytes(), "wav") for path in sorted((ROOT / "resources" / "artwork-sounds").glob("*.wav"))}
    )

    def write(path: pathlib.Path, value: dict) -> None:
        text = json.dumps(value, indent=1, sort_keys=True, ensure_ascii=False) + "\n"
        if not path.exists() or path.read_text() != text:
            path.write_text(text)

    write(catalogues / "OptionalArtwork.json", {"stickers": stickers, "icons": icons})
    write(catalogues / "WallpaperPresets" / "MobileMedia.json", {"wallpapers": wallpapers, "sounds": sounds})
    return 0


if __name__ == "__main__":
    sys.exit(main())
