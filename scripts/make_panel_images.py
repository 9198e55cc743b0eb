#!/usr/bin/env python3
"""Draws the lit-button panels' bitmaps and the direction pad's arrows into
data/images: plain shapes at the sizes the panels place them (any images of
those sizes serve). Run again after changing a look; the PNGs are checked in."""

import math
import os
import struct
import sys
import zlib


def png(path, w, h, pixel, alpha=False):
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6 if alpha else 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


GROUND = (90, 90, 90)


def shade(c, k):
    return tuple(max(0, min(255, int(v * k))) for v in c)


def square(colour):
    """A lit square with a darker rim and a soft top highlight."""
    def pixel(x, y, w, h):
        rim = min(x, y, w - 1 - x, h - 1 - y)
        if rim < 2:
            return shade(colour, 0.55)
        if rim < 4:
            return shade(colour, 0.8)
        return shade(colour, 1.0 + 0.25 * max(0.0, 1.0 - y / (h * 0.5)) if y < h / 2 else 1.0)
    return pixel


def disc(w, h, ring, inner, symbol):
    cx, cy = (w - 1) / 2, (h - 1) / 2
    def pixel(x, y):
        d = math.hypot(x - cx, y - cy)
        if d > w / 2 - 1:
            return GROUND
        if d > w / 2 - 9:
            return ring
        s = symbol(x - cx, y - cy)
        return s if s is not None else inner
    return pixel


def triangle(colour):
    def f(dx, dy):
        # Pointing right, about 44 pixels tall.
        if -16 <= dx <= 22 and abs(dy) <= (22 - dx) * 22 / 38:
            return colour
        return None
    return f


def block(colour):
    return lambda dx, dy: colour if abs(dx) <= 19 and abs(dy) <= 19 else None


def dot(colour):
    return lambda dx, dy: colour if math.hypot(dx, dy) <= 22 else None


def arrow(direction):
    size = 36
    def pixel(x, y):
        # An upward chevron turned to its direction.
        u, v = {"up": (x, y), "down": (x, size - 1 - y), "left": (y, x), "right": (y, size - 1 - x)}[direction]
        c = size / 2
        head = v >= 2 and v <= 20 and abs(u - c) <= (v - 2) * 0.9 + 1
        shaft = 20 < v <= 33 and abs(u - c) <= 6
        # Drawn over the pad: transparent around the arrow.
        return (40, 220, 40, 255) if head or shaft else (0, 0, 0, 0)
    return size, pixel


def pad():
    w = 171
    c = (w - 1) / 2
    def pixel(x, y):
        d = math.hypot(x - c, y - c)
        if d > 85:
            return GROUND
        if d > 82:
            return (150, 150, 150)
        dx, dy = x - c, y - c
        # Four chevrons pointing out from the centre.
        for ax, ay in ((0, -1), (0, 1), (-1, 0), (1, 0)):
            along = dx * ax + dy * ay
            across = abs(dx * ay - dy * ax)
            if 52 <= along <= 72 and abs(across - (72 - along)) <= 3:
                return (70, 70, 70)
        if d < 8:
            return (180, 180, 180)
        return (236, 236, 236)
    return pixel


def main(folder):
    os.makedirs(folder, exist_ok=True)
    def sq(name, w, h, colour):
        f = square(colour)
        png(os.path.join(folder, name), w, h, lambda x, y: f(x, y, w, h))
    sq("panel-169.png", 72, 69, (0, 95, 20))
    sq("panel-170.png", 72, 69, (150, 240, 0))
    sq("panel-171.png", 72, 69, (110, 0, 0))
    sq("panel-172.png", 72, 69, (240, 30, 30))
    sq("panel-173.png", 72, 72, (235, 235, 235))
    sq("panel-193.png", 72, 33, (0, 85, 20))
    sq("panel-194.png", 72, 34, (150, 240, 0))
    dark, grey = (35, 35, 35), (130, 130, 130)
    green, lit_green = (30, 200, 40), (120, 255, 80)
    orange, lit_orange = (255, 140, 0), (255, 200, 60)
    red, lit_red = (220, 20, 20), (255, 90, 90)
    inner = (20, 20, 20)
    discs = {
        174: (lit_green, triangle(green)),
        175: (dark, block((0, 0, 0))),
        176: (dark, block(orange)),
        177: (lit_orange, block(orange)),
        178: (inner, dot(shade(red, 0.7))),
        179: (dark, dot(red)),
        180: (lit_red, dot(red)),
        181: (grey, triangle(green)),
        182: (dark, triangle(green)),
    }
    for n, (ring, symbol) in discs.items():
        png(os.path.join(folder, "panel-%d.png" % n), 107, 107, disc(107, 107, ring, inner, symbol))
    png(os.path.join(folder, "panel-183.png"), 171, 171, pad())
    def ground(x, y):
        k = 1.0 - 0.35 * y / 768
        return shade((52, 56, 64), k)
    png(os.path.join(folder, "panel-168.png"), 1024, 768, ground)
    for d in ("up", "down", "left", "right"):
        size, pixel = arrow(d)
        png(os.path.join(folder, "arrow-green-%s.png" % d), size, size, pixel, alpha=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data", "images"))
