#!/usr/bin/env python3
"""The catalogue check of scripts/draw-wallpapers.py on small catalogues of its own: what it refuses
(colour texts in any form but "#RRGGBB", a pattern short of a key, an entry neither patterned nor
tiled, a drawn file missing, no catalogue at all) and what it lets through."""
import importlib.util
import pathlib
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "draw-wallpapers.py"
spec = importlib.util.spec_from_file_location("draw_wallpapers", SCRIPT)
draw = importlib.util.module_from_spec(spec)
spec.loader.exec_module(draw)

PNG = draw.PNG_START + b"rest"
JPEG = draw.JPEG_START + b"rest"


def patterned(preset_id, **pattern):
    fields = {"width": 64, "height": 64, "surface": ["#F8F3E8"], "ink": ["#C7B896"], "intensity": 0.2}
    fields.update(pattern)
    return {"id": preset_id, "name": preset_id, "motif": "grain", "pattern": fields}


class CatalogueCheck(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        for preset_id in ("dub-nocturne", "papier-creme", "autre"):
            (self.folder / f"{preset_id}-motif.png").write_bytes(PNG)
        (self.folder / "terrazzo.jpg").write_bytes(JPEG)

    def problems(self, *extra):
        presets = [patterned("dub-nocturne"), patterned("papier-creme")] + list(extra)
        return draw.problems(presets, self.folder)

    def test_a_sound_catalogue_passes(self):
        self.assertEqual(self.problems(patterned("autre"), {"id": "terrazzo", "name": "Terrazzo", "tile": True},
                                       {"id": "autre", "name": "Autre", "colors": {"outgoing": 0x007CE8}, "tile": True,
                                        "pattern": patterned("autre")["pattern"], "motif": "grain"}), [])

    def test_colour_texts(self):
        for text, good in [("#1A2B3C", True), ("#1a2b3c", True), ("1A2B3C", False), ("x1A2B3C", False),
                           ("#", False), ("#GG0000", False), ("#FF000080", False), ("#12345", False),
                           (0x1A2B3C, False)]:
            for field in ("surface", "ink"):
                with self.subTest(text=text, field=field):
                    found = self.problems(patterned("autre", **{field: [text]}))
                    self.assertEqual(found == [], good, found)

    def test_entries_that_do_not_read(self):
        rows = [
            ("no name", {"id": "autre", "motif": "grain", "pattern": patterned("autre")["pattern"]}),
            ("a pattern short of its intensity", {**patterned("autre"), "pattern": {
                k: v for k, v in patterned("autre")["pattern"].items() if k != "intensity"}}),
            ("a width that is no integer", patterned("autre", width=64.5)),
            ("an intensity above 1", patterned("autre", intensity=1.5)),
            ("an empty gradient", patterned("autre", ink=[])),
            ("the old gradient list as colours", {**patterned("autre"), "colors": ["#FFD8C2", "#F7A8B8"]}),
            ("a colour beyond 24 bits", {**patterned("autre"), "colors": {"text": 0x1000000}}),
            ("a tile flag that is no Boolean", {"id": "terrazzo", "name": "Terrazzo", "tile": 96}),
            ("neither patterned nor tiled", {"id": "terrazzo", "name": "Terrazzo"}),
            ("a motif not drawn", patterned("sans-dessin")),
            ("a tile not drawn", {"id": "carreaux", "name": "Carreaux", "tile": True}),
            ("a motif without a drawing", {**patterned("autre"), "motif": "plus-dessine"}),
        ]
        for what, entry in rows:
            with self.subTest(what):
                self.assertNotEqual(self.problems(entry), [])

    def test_no_catalogue(self):
        self.assertEqual(draw.problems([], self.folder),
                         ["the preset 'dub-nocturne' is missing", "the preset 'papier-creme' is missing"])
        self.assertNotEqual(draw.problems({"id": "nuit"}, self.folder), [])


if __name__ == "__main__":
    sys.exit(unittest.main())
