#!/usr/bin/env python3
"""Makes the demo game's sounds from nothing but arithmetic: one file per clip
name, written as WAV and, where Debian's oggenc (vorbis-tools) is found,
converted to OGG Vorbis. Run it from anywhere; it writes beside itself.

    python3 examples/demo/sounds/generate.py
"""
import math
import os
import random
import shutil
import struct
import subprocess
import wave

RATE = 22050
HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(7)


def silence(seconds):
    return [0.0] * int(seconds * RATE)


def tone(freq, seconds, amp=0.5, shape="sine", decay=0.0, attack=0.005):
    out = []
    phase = 0.0
    n = int(seconds * RATE)
    for i in range(n):
        t = i / RATE
        f = freq(t) if callable(freq) else freq
        phase += 2 * math.pi * f / RATE
        if shape == "sine":
            v = math.sin(phase)
        elif shape == "saw":
            v = 2 * ((phase / (2 * math.pi)) % 1) - 1
        else:  # square
            v = 1.0 if math.sin(phase) >= 0 else -1.0
        env = min(1.0, t / attack) if attack else 1.0
        if decay:
            env *= math.exp(-t / decay)
        out.append(v * amp * env)
    return out


def noise(seconds, amp=0.5, smooth=0.0, decay=0.0):
    """White noise; `smooth` between 0 and 1 lowers it (a one-pole filter)."""
    out, last = [], 0.0
    for i in range(int(seconds * RATE)):
        last = smooth * last + (1 - smooth) * rng.uniform(-1, 1)
        env = math.exp(-(i / RATE) / decay) if decay else 1.0
        out.append(last * amp * env)
    return out


def mix(*parts, at=None):
    at = at or [0.0] * len(parts)
    length = max(int(a * RATE) + len(p) for p, a in zip(parts, at))
    out = [0.0] * length
    for p, a in zip(parts, at):
        start = int(a * RATE)
        for i, v in enumerate(p):
            out[start + i] += v
    return out


def envelope(samples, fn):
    return [v * fn(i / RATE) for i, v in enumerate(samples)]


def fade(samples, seconds=0.02):
    n = max(1, int(seconds * RATE))
    return envelope(samples, lambda t: min(1.0, t * RATE / n, (len(samples) - t * RATE) / n))


def fit(samples, seconds):
    """Cut or pad to the clip's length in the manifest."""
    n = int(seconds * RATE)
    return (samples + [0.0] * n)[:n]


def thud(amp=0.7):
    return mix(tone(lambda t: 90 - 40 * t, 0.25, amp, decay=0.06), noise(0.08, amp * 0.5, 0.7, decay=0.02))


def creak(seconds, base=260, amp=0.35):
    return envelope(tone(lambda t: base + 90 * math.sin(2 * math.pi * 3.1 * t) + 40 * math.sin(2 * math.pi * 17 * t),
                         seconds, amp, "saw"), lambda t: 0.6 + 0.4 * math.sin(2 * math.pi * 9 * t) ** 2)


def bell(freq, seconds, amp=0.4):
    return mix(*(tone(freq * k, seconds, amp / (i + 1), decay=seconds / (2 + i)) for i, k in enumerate((1, 2.01, 2.76, 5.4))))


def loopable(samples, seconds=0.5):
    """Crossfades the end into the start, so the clip repeats without a click."""
    n = int(seconds * RATE)
    head, body, tail = samples[:n], samples[n:-n], samples[-n:]
    joined = [t * (1 - i / n) + h * (i / n) for i, (h, t) in enumerate(zip(head, tail))]
    return joined + body


def drone(seconds, notes, wind=0.2, amp=0.16):
    parts = [envelope(tone(f, seconds, amp, "sine"), lambda t, k=k: 0.6 + 0.4 * math.sin(2 * math.pi * t / seconds * (k + 1)))
             for k, f in enumerate(notes)]
    air = envelope(noise(seconds, wind, 0.985), lambda t: 0.5 + 0.5 * math.sin(2 * math.pi * 2 * t / seconds) ** 2)
    return mix(*parts, air)


def menu_music(seconds=16.0):
    """A slow minor arpeggio over a low pad, two bars a chord."""
    chords = [(110, 130.8, 164.8), (87.3, 110, 130.8), (98, 123.5, 146.8), (82.4, 103.8, 123.5)]
    out = silence(seconds)
    beat = seconds / 16
    for bar, chord in enumerate(chords):
        pad = tone(chord[0] / 2, beat * 4, 0.12, decay=beat * 6)
        for i, v in enumerate(pad):
            out[int(bar * 4 * beat * RATE) + i] += v
        for step in range(4):
            note = bell(chord[step % 3] * 2, beat * 1.5, 0.18)
            start = int((bar * 4 + step) * beat * RATE)
            for i, v in enumerate(note[: len(out) - start]):
                out[start + i] += v
    return out


def sounds():
    yield "door", 1.0, mix(creak(0.75), thud(), at=[0, 0.72])
    yield "gate", 1.5, mix(envelope(noise(1.2, 0.3, 0.95), lambda t: min(1, t * 4)), creak(1.2, 140, 0.2), bell(180, 0.4, 0.4), at=[0, 0, 1.1])
    yield "lid", 1.2, mix(envelope(noise(0.9, 0.35, 0.9), lambda t: 0.5 + 0.5 * math.sin(2 * math.pi * 6 * t) ** 2), thud(0.8), at=[0, 0.9])
    yield "drawer", 0.8, mix(envelope(noise(0.6, 0.35, 0.8), lambda t: 0.4 + 0.6 * math.sin(math.pi * t / 0.6)), thud(0.4), at=[0, 0.6])
    yield "locked", 0.6, mix(*(mix(tone(1800, 0.05, 0.4, "square", decay=0.01), noise(0.04, 0.4, 0.3, decay=0.01)) for _ in range(3)), at=[0, 0.16, 0.3])
    yield "pickup", 0.5, tone(lambda t: 600 + 1400 * t, 0.35, 0.4, "square", decay=0.15)
    yield "page", 0.3, envelope(noise(0.28, 0.5, 0.4), lambda t: math.sin(math.pi * t / 0.28))
    yield "chime", 0.3, mix(bell(880, 0.3, 0.3), bell(1320, 0.2, 0.2), at=[0, 0.08])
    yield "bell", 1.0, bell(660, 1.0, 0.5)
    yield "defuse", 1.0, mix(*(tone(1000, 0.08, 0.35, "square") for _ in range(3)), tone(lambda t: 900 - 600 * t, 0.5, 0.35, decay=0.3), at=[0, 0.15, 0.3, 0.45])
    yield "rescue", 1.5, mix(*(bell(f, 0.8, 0.3) for f in (523, 659, 784, 1046)), at=[0, 0.15, 0.3, 0.45])
    yield "scream", 1.0, mix(*(tone(lambda t, d=d: 500 + d + 700 * t, 0.9, 0.22, "saw", decay=0.5) for d in (0, 7, 13)), noise(0.4, 0.6, 0.2, decay=0.12))
    yield "whisper", 1.5, envelope(noise(1.5, 0.45, 0.6), lambda t: (0.5 + 0.5 * math.sin(2 * math.pi * 5 * t)) * math.sin(math.pi * t / 1.5))
    yield "static", 2.0, envelope(noise(2.0, 0.3, 0.1), lambda t: 0.7 + 0.3 * (rng.random() > 0.97))
    yield "radio", 3.0, mix(noise(3.0, 0.12, 0.2), tone(lambda t: 440 + 30 * math.sin(2 * math.pi * 5 * t) + (110 if int(t * 2) % 2 else 0), 3.0, 0.25))
    yield "generator", 4.0, loopable(mix(*(envelope(tone(50 * k, 4.5, 0.25 / k, "saw"), lambda t: 0.7 + 0.3 * math.sin(2 * math.pi * 12 * t)) for k in (1, 2, 3))), 0.5)
    yield "steps", 1.0, mix(thud(0.5), thud(0.45), noise(0.05, 0.2, 0.5), at=[0, 0.5, 0.52])
    yield "ambience", 20.0, loopable(drone(20.5, (55, 82.4, 110.5)), 0.5)
    yield "music", 16.0, loopable(menu_music(16.5), 0.5)
    yield "shot", 0.4, mix(noise(0.35, 0.9, 0.3, decay=0.05), tone(lambda t: 160 - 220 * t, 0.3, 0.6, decay=0.07), noise(0.3, 0.25, 0.9, decay=0.12))
    yield "hit", 0.3, mix(thud(0.6), noise(0.12, 0.35, 0.6, decay=0.03), tone(lambda t: 300 - 500 * t, 0.2, 0.25, "saw", decay=0.05))


LOOPED = {"generator", "ambience", "music"}


def write_wav(path, samples):
    peak = max(1e-9, max(abs(v) for v in samples))
    scale = 0.9 / peak if peak > 0.9 else 1.0
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, v * scale)) * 32767)) for v in samples))


def main():
    oggenc = shutil.which("oggenc")
    for name, seconds, samples in sounds():
        wav = os.path.join(HERE, name + ".wav")
        # Looping clips join end to start already; a fade would click.
        write_wav(wav, fit(samples, seconds) if name in LOOPED else fade(fit(samples, seconds), 0.005))
        if oggenc:
            subprocess.run([oggenc, "-Q", "-q", "3", "-o", os.path.join(HERE, name + ".ogg"), wav], check=True)
            os.remove(wav)
        print(name, seconds, "s")


if __name__ == "__main__":
    main()
