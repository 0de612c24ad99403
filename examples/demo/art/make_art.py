#!/usr/bin/env python3
"""Draws the demo's pictures: the crosshair, the use hand and the surfaces the
levels repeat over their floors and walls. Run from anywhere; writes the PNG
files next to this script. Pure Python (zlib), so any machine can remake them."""
import math
import os
import random
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), 0..255."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(max(0, min(255, int(c))) for c in pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


def crosshair(x, y):
    # A white cross with a dark rim, open at the centre, 32 by 32.
    dx, dy = abs(x - 15.5), abs(y - 15.5)
    arm = (dx < 1.5 and 3 < dy < 12) or (dy < 1.5 and 3 < dx < 12)
    rim = (dx < 2.5 and 2 < dy < 13) or (dy < 2.5 and 2 < dx < 13)
    if arm:
        return (255, 255, 255, 235)
    if rim:
        return (0, 0, 0, 150)
    return (0, 0, 0, 0)


def hand(x, y):
    # An open hand in a warm white on a dark disc, 64 by 64.
    cx, cy = x - 31.5, y - 31.5
    if cx * cx + cy * cy > 30 * 30:
        return (0, 0, 0, 0)
    palm = abs(cx) < 10 and 2 < cy < 20
    fingers = any(abs(cx - fx) < 2.6 and top < cy <= 4 for fx, top in ((-7.5, -14), (-2.5, -18), (2.5, -17), (7.5, -12)))
    thumb = abs((cx + 12) - (cy - 8) * -0.6) < 3 and -2 < cy < 12 and cx < -8
    if palm or fingers or thumb:
        return (255, 240, 215, 255)
    return (20, 20, 24, 170)


def noise(seed):
    rnd = random.Random(seed)
    return [[rnd.random() for _ in range(64)] for _ in range(64)]


def tiles(x, y, n=noise(1)):
    # Floor tiles, two by two over the picture, with grout.
    grout = x % 32 in (0, 31) or y % 32 in (0, 31)
    shade = 150 + 30 * n[y % 64][x % 64] + (12 if (x // 32 + y // 32) % 2 else 0)
    return (70, 68, 64, 255) if grout else (shade, shade * 0.97, shade * 0.9, 255)


def plaster(x, y, n=noise(2)):
    v = 175 + 25 * n[y % 64][x % 64] - 10 * math.sin(y / 9.0)
    return (v, v * 0.96, v * 0.88, 255)


def planks(x, y, n=noise(3)):
    row = y // 16
    seam = y % 16 == 0 or (x + row * 23) % 64 == 0
    grain = 20 * math.sin((x + row * 11) / 3.0 + n[y % 64][x % 64] * 2)
    v = 120 + grain + 15 * n[row % 64][x % 64]
    return (50, 32, 20, 255) if seam else (v, v * 0.7, v * 0.45, 255)


def stone(x, y, n=noise(4)):
    row = y // 16
    seam = y % 16 == 0 or (x + (row % 2) * 16) % 32 == 0
    v = 95 + 35 * n[y % 64][x % 64]
    return (45, 45, 48, 255) if seam else (v, v, v * 1.05, 255)


def grass(x, y, n=noise(5)):
    v = n[y % 64][x % 64]
    return (40 + 25 * v, 70 + 50 * v, 35 + 20 * v, 255)


if __name__ == "__main__":
    write_png("crosshair.png", 32, 32, crosshair)
    write_png("hand.png", 64, 64, hand)
    for name, draw in (("tiles", tiles), ("plaster", plaster), ("planks", planks), ("stone", stone), ("grass", grass)):
        write_png(name + ".png", 64, 64, draw)
