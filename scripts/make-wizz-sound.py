#!/usr/bin/env python3
"""Writes resources/sounds/wizz.wav, the application's own wizz: a short buzzing rattle.

Two detuned square-ish tones wobble in loudness eight times over 0.45 s, rising a little in pitch,
with a soft attack and release so the sound never clicks. Mono, 16 bits, 22,050 Hz.
"""
import math
import struct
import sys
import wave
from pathlib import Path

RATE = 22050
LENGTH = 0.45


def sample(t: float) -> float:
    pitch = 180 + 90 * t / LENGTH
    tone = math.tanh(3 * math.sin(2 * math.pi * pitch * t)) + 0.6 * math.tanh(3 * math.sin(2 * math.pi * pitch * 1.5 * t))
    wobble = 0.55 + 0.45 * math.sin(2 * math.pi * 8 / LENGTH * t)
    envelope = min(1.0, t / 0.02, (LENGTH - t) / 0.06)
    return 0.45 * tone * wobble * envelope / 1.6


def main() -> None:
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources/sounds/wizz.wav"
    frames = b"".join(struct.pack("<h", int(32767 * sample(i / RATE))) for i in range(int(RATE * LENGTH)))
    with wave.open(str(target), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


if __name__ == "__main__":
    main()
