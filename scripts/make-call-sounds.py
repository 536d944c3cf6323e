#!/usr/bin/env python3
"""Writes the call sounds of the application into resources/sounds: the ringtone ("call.wav", two
bright chimes and a rest, looped while a call rings here), the ringback ("waiting.wav", one soft
tone and a long rest, looped while the other side rings) and the end of a call ("ended.wav", two
falling notes). Mono, 16-bit, 22 050 Hz, made from sine partials with short fades so no loop clicks.
"""
import math, os, struct, wave

RATE = 22050
root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))


def note(frequency, seconds, volume=0.5, partials=((1, 1.0), (2, 0.35), (3, 0.12)), decay=3.0):
    count = int(RATE * seconds)
    fade = int(RATE * 0.01)
    out = []
    for i in range(count):
        t = i / RATE
        value = sum(weight * math.sin(2 * math.pi * frequency * n * t) for n, weight in partials)
        envelope = math.exp(-decay * t) * min(1.0, i / fade, (count - i) / fade)
        out.append(volume * envelope * value / 1.5)
    return out


def rest(seconds):
    return [0.0] * int(RATE * seconds)


def write(name, samples):
    with wave.open(os.path.join(root, 'resources', 'sounds', name), 'wb') as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(b''.join(struct.pack('<h', int(max(-1, min(1, s)) * 32767)) for s in samples))


write('call.wav', note(880, 0.28) + note(1318.5, 0.42) + rest(0.12) + note(880, 0.28) + note(1318.5, 0.42) + rest(1.4))
write('waiting.wav', note(440, 1.0, volume=0.35, decay=1.2) + rest(2.0))
write('ended.wav', note(659.3, 0.22, decay=5) + note(493.9, 0.45, decay=4))
