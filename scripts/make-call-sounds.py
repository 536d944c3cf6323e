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


# The sounds of the sound settings, written into resources/CallEffects with sox (tones, noise,
# filters) and espeak-ng (the spoken clips and the laughter), each a 16-bit PCM WAV, mono,
# 22 050 Hz; then presets.json, the catalogue of further sounds with their measured durations.
# Every ringtone of the catalogue lasts 5 seconds or more, as the menu of the incoming call asks.
import json, shutil, subprocess, tempfile

effects = os.path.join(root, 'resources', 'CallEffects')
os.makedirs(effects, exist_ok=True)
scratch = tempfile.mkdtemp()


def sox(name, *parts, gain=-3):
    """One sound: each part is the argument list of a `sox -n` synth; the parts are joined."""
    pieces = []
    for index, part in enumerate(parts):
        piece = os.path.join(scratch, f'{name}-{index}.wav')
        subprocess.run(['sox', '-n', '-r', str(RATE), '-b', '16', '-c', '1', piece] + part.split(), check=True)
        pieces.append(piece)
    subprocess.run(['sox'] + pieces + ['-r', str(RATE), '-b', '16', '-c', '1', '-e', 'signed-integer',
                                       os.path.join(effects, name), 'norm', str(gain)], check=True)


def speak(name, text, voice='fr', speed=150, pitch=50, after=''):
    raw = os.path.join(scratch, name)
    subprocess.run(['espeak-ng', '-v', voice, '-s', str(speed), '-p', str(pitch), '-w', raw, text], check=True)
    subprocess.run(['sox', raw, '-r', str(RATE), '-b', '16', '-c', '1', '-e', 'signed-integer',
                    os.path.join(effects, name)] + after.split() + ['norm', '-3'], check=True)


def tone(kind, frequency, seconds, fade_out=None):
    return f'synth {seconds} {kind} {frequency} fade q 0.005 {seconds} {fade_out if fade_out else seconds * 0.6}'


def silence(seconds):
    return f'synth {seconds} sine 0 vol 0'


def duration(name):
    with wave.open(os.path.join(effects, name)) as f:
        return round(f.getnframes() / f.getframerate(), 3)


# Message sounds: short, soft, distinct.
sox('message-soft.wav', tone('sine', 880, 0.18), tone('sine', 1174.7, 0.3))
sox('message-chime.wav', tone('sine', 1318.5, 0.25), tone('sine', 1760, 0.4))
sox('message-bamboo.wav', tone('triangle', 523.3, 0.09), tone('triangle', 784, 0.16))
sox('message-drop.wav', 'synth 0.22 sine 1400-500 fade q 0.003 0.22 0.12')
sox('message-sparkle.wav', *(tone('sine', f, 0.07) for f in (1568, 1976, 2349, 3136)))
sox('message-dub.wav', tone('square', 220, 0.12) + ' lowpass 900 echo 0.8 0.7 90 0.5')
sox('message-send.wav', 'synth 0.16 sine 600-1300 fade q 0.004 0.16 0.08')
# Call-back requests.
speak('callback-coucou.wav', 'coucou !', pitch=70, speed=140)
sox('callback-klaxon-poire.wav', 'synth 0.45 sawtooth 330 fade q 0.01 0.45 0.1 lowpass 1800')
sox('callback-couinement-jouet.wav', 'synth 0.3 sine 1800-2600 fade q 0.01 0.3 0.1', 'synth 0.25 sine 2600-1700 fade q 0.01 0.25 0.1')
speak('callback-uwu.wav', 'ou wou', pitch=90, speed=110)
sox('callback-saut-retro.wav', 'synth 0.12 square 300-900 fade q 0.002 0.12 0.04', gain=-8)
sox('callback-pause-retro.wav', tone('square', 987.8, 0.08), tone('square', 1318.5, 0.08), tone('square', 987.8, 0.08),
    tone('square', 1318.5, 0.16), gain=-8)
# Ringtones: each phrase loops while a call rings.
sox('call-soft.wav', *(tone('sine', f, 0.3) for f in (523.3, 659.3, 784, 1046.5)), silence(1.6))
sox('call-chime.wav', tone('sine', 1046.5, 0.9), tone('sine', 784, 1.1), silence(1.0))
sox('call-bells.wav', *(tone('sine', f, 0.35) for f in (1318.5, 1174.7, 1046.5, 784)),
    silence(1.2))
sox('call-pulse.wav', *([tone('square', 440, 0.12) + ' lowpass 1500', silence(0.08)] * 4), silence(1.4))
sox('call-dub.wav', tone('triangle', 330, 0.4) + ' echo 0.8 0.6 220 0.5', tone('triangle', 247, 0.6), silence(1.2))
sox('call-retro.wav', *(['synth 0.05 square 460 lowpass 2000', silence(0.02)] * 12), silence(0.4),
    *(['synth 0.05 square 460 lowpass 2000', silence(0.02)] * 12), silence(1.8))
# Around calls and screens.
speak('voix-a-bientot.wav', 'à bientôt !')
speak('voix-upload-termine.wav', 'envoi terminé')
speak('voix-capture-ecran.wav', "capture d'écran")
sox('notification-click-melodic-tone.wav', tone('sine', 1568, 0.05), tone('sine', 2093, 0.12))
sox('notification-keyboard-click.wav', 'synth 0.02 whitenoise fade q 0.001 0.02 0.015 highpass 2500', gain=-6)
sox('microwave-bell.wav', tone('sine', 2637, 1.4, 1.3))
sox('outgoing-wait.wav', 'synth 1.2 sine 425 fade q 0.02 1.2 0.02', silence(3.0), gain=-8)
sox('participant-joined.wav', tone('sine', 659.3, 0.14), tone('sine', 987.8, 0.24))
sox('participant-left.wav', tone('sine', 987.8, 0.14), tone('sine', 659.3, 0.24))
sox('screen-share-started.wav', 'synth 0.3 sine 500-1500 fade q 0.01 0.3 0.1')
sox('screen-share-stopped.wav', 'synth 0.3 sine 1500-500 fade q 0.01 0.3 0.1')
sox('settings-click.wav', 'synth 0.015 whitenoise fade q 0.001 0.015 0.012 bandpass 1800 600', gain=-10)
sox('usb-out.wav', tone('sine', 784, 0.12), tone('sine', 523.3, 0.2))
sox('usb-in.wav', tone('sine', 523.3, 0.12), tone('sine', 784, 0.2))

# The catalogue's own sounds: (file, title, group, how it is made).
catalogue = [
    ('call-marimba.wav', 'Marimba', 'call', lambda n: sox(n, *([tone('triangle', f, 0.2) for f in (523.3, 784, 659.3, 1046.5)] + [silence(0.6)]) * 4)),
    ('call-vagues.wav', 'Vagues', 'call', lambda n: sox(n, 'synth 6 pinknoise lowpass 700 tremolo 0.25 90 fade q 1 6 1')),
    ('call-court.wav', 'Bip court', 'call', lambda n: sox(n, *[tone('sine', 880, 0.3), silence(1.2)] * 4)),
    ('waiting-douce.wav', 'Attente douce', 'waiting', lambda n: sox(n, 'synth 1.5 sine 392 fade q 0.1 1.5 0.6', silence(2.5), gain=-8)),
    ('ended-descente.wav', 'Descente', 'ended', lambda n: sox(n, *(tone('sine', f, 0.15) for f in (784, 659.3, 523.3)))),
    ('effect-pop.wav', 'Pop', 'effects', lambda n: sox(n, 'synth 0.08 sine 300-900 fade q 0.002 0.08 0.05')),
    ('effect-carillon-court.wav', 'Carillon court', 'all', lambda n: sox(n, tone('sine', 2093, 0.3))),
    ('notification-cloche.wav', 'Clochette', 'notifications', lambda n: sox(n, tone('sine', 1760, 0.5))),
    ('notification-button-click.wav', 'Clic de bouton', 'effects', lambda n: sox(n, 'synth 0.03 square 1200 fade q 0.001 0.03 0.02', gain=-8)),
    ('notification-typewriter.wav', 'Machine à écrire', 'effects', lambda n: sox(n, 'synth 0.03 whitenoise fade q 0.001 0.03 0.02 lowpass 3000', silence(0.06), 'synth 0.05 sine 2637 fade q 0.001 0.05 0.04', gain=-6)),
    ('laugh-rire-aigu.wav', 'Rire aigu', 'laughter', lambda n: speak(n, 'hi hi hi hi', pitch=95, speed=220)),
    ('laugh-rire-grave.wav', 'Rire grave', 'laughter', lambda n: speak(n, 'ho ho ho', pitch=15, speed=160)),
    ('laugh-eclat.wav', 'Éclat de rire', 'laughter', lambda n: speak(n, 'ha ha ha ha ha', pitch=60, speed=260)),
]
# Sounds of the catalogue too large to ship: written into resources/artwork-sounds, which the
# relay serves under /artwork/ (scripts/make-artwork.py lists them by file name, digest and size),
# and fetched by the application when a slot first uses one.
downloadable = os.path.join(root, 'resources', 'artwork-sounds')
os.makedirs(downloadable, exist_ok=True)
later = [
    ('call-orage.wav', 'Orage', 'call', lambda n: sox(n, 'synth 7 brownnoise lowpass 400 tremolo 0.3 80 fade q 1.5 7 2',
                                                       *([tone('sine', f, 0.4) for f in (392, 523.3, 659.3)]), silence(0.8), gain=-4)),
    ('notification-harpe.wav', 'Harpe', 'notifications', lambda n: sox(n, *(tone('sine', f, 0.12) for f in (523.3, 659.3, 784, 1046.5, 1318.5)))),
]
presets = []
for file, title, group, make in catalogue:
    make(file)
    presets.append({'file': file, 'title': title, 'group': group, 'duration': duration(file)})
for file, title, group, make in later:
    make(file)
    presets.append({'file': file, 'title': title, 'group': group, 'duration': duration(file)})
    shutil.move(os.path.join(effects, file), os.path.join(downloadable, file))
with open(os.path.join(effects, 'presets.json'), 'w', encoding='utf-8') as f:
    json.dump(presets, f, ensure_ascii=False, indent=2)
    f.write('\n')
shutil.rmtree(scratch)
