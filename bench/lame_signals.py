#!/usr/bin/env python3
"""Writes the signals bench/lame-identity.sh encodes: 24 kHz mono s16le PCM
files, as the service hands them to ffmpeg. Tones, noise, silence and clipping
are made here from fixed seeds; speech comes from the espeak-ng clips given on
the command line (already 24 kHz mono PCM) and is varied in gain, length and
added noise, clipped where the gain drives it past full scale.

Usage: lame_signals.py OUT_DIR COUNT SPEECH_PCM...
"""
import math
import random
import struct
import sys
from pathlib import Path

RATE = 24000
FULL = 32767


def clip(value):
    return max(-32768, min(FULL, int(round(value))))


def write(path, samples):
    path.write_bytes(struct.pack(f"<{len(samples)}h", *(clip(s) for s in samples)))


def length(rng):
    # A frame's worth, odd lengths, up to a few seconds: LAME pads and flushes
    # differently at every one of them.
    return rng.choice([1, 575, 576, 1152, 1153, 2303, rng.randint(1, 4 * RATE), rng.randint(RATE, 5 * RATE)])


def tone(rng):
    n = length(rng)
    kind = rng.choice(["sine", "square", "sweep", "chord"])
    freq = rng.choice([20, 50, 100, 440, 1000, 3000, 5500, 8000, 11000, 11999, rng.uniform(20, 12000)])
    amp = rng.choice([1, 100, 3000, 16000, FULL, rng.uniform(1, FULL)])
    if kind == "sine":
        return [amp * math.sin(2 * math.pi * freq * i / RATE) for i in range(n)]
    if kind == "square":
        return [amp if math.sin(2 * math.pi * freq * i / RATE) >= 0 else -amp for i in range(n)]
    if kind == "sweep":
        top = rng.uniform(freq, 12000)
        return [amp * math.sin(2 * math.pi * (freq + (top - freq) * i / (2 * max(n, 1))) * i / RATE) for i in range(n)]
    freqs = [freq, freq * 1.25, freq * 1.5]
    return [amp / 3 * sum(math.sin(2 * math.pi * f * i / RATE) for f in freqs) for i in range(n)]


def noise(rng):
    n = length(rng)
    amp = rng.choice([1, 2, 50, 3000, 16000, FULL])
    colour = rng.choice(["white", "brown", "bursts"])
    out, level = [], 0.0
    for i in range(n):
        white = rng.uniform(-1, 1)
        if colour == "white":
            out.append(amp * white)
        elif colour == "brown":
            level = 0.98 * level + 0.2 * white
            out.append(amp * level)
        else:
            out.append(amp * white if (i // 2400) % 2 else 0)
    return out


def silence(rng):
    n = length(rng)
    kind = rng.choice(["zero", "dc", "lsb"])
    if kind == "zero":
        return [0] * n
    if kind == "dc":
        value = rng.choice([1, -1, 1000, -32768, FULL])
        return [value] * n
    return [rng.choice([-1, 0, 1]) for _ in range(n)]


def clipping(rng):
    base = tone(rng) if rng.random() < 0.5 else noise(rng)
    gain = rng.choice([2, 10, 100])
    return [s * gain for s in base]


def speech(rng, clips):
    samples = rng.choice(clips)
    start = rng.randint(0, max(0, len(samples) - 1))
    piece = samples[start:start + length(rng)] if rng.random() < 0.5 else samples
    gain = rng.choice([0.01, 0.3, 1, 1, 2, 8])
    hiss = rng.choice([0, 0, 30, 1000])
    return [s * gain + hiss * rng.uniform(-1, 1) for s in piece]


def main():
    out, count, speech_files = Path(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    clips = []
    for name in speech_files:
        data = Path(name).read_bytes()
        clips.append(list(struct.unpack(f"<{len(data) // 2}h", data[: len(data) // 2 * 2])))
    makers = [("tone", tone), ("noise", noise), ("silence", silence), ("clipping", clipping)]
    if clips:
        makers.append(("speech", lambda rng: speech(rng, clips)))
        makers.append(("speech", lambda rng: speech(rng, clips)))
    out.mkdir(parents=True, exist_ok=True)
    for index in range(count):
        rng = random.Random(index)
        kind, maker = makers[index % len(makers)]
        write(out / f"{index:04d}-{kind}.pcm", maker(rng))


if __name__ == "__main__":
    main()
