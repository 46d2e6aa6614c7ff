#!/usr/bin/env python3
"""Draws the launcher's icon set (a white K on a blue-violet rounded square).

Standard library only, deterministic output; run it again after changing the
drawing and commit the results.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def coverage(x, y):
    """Colour (r, g, b, a) of the unit-square point (x, y), before anti-aliasing."""
    # Rounded square with a small margin.
    m, r = 0.04, 0.2
    cx = min(max(x, m + r), 1 - m - r)
    cy = min(max(y, m + r), 1 - m - r)
    if math.hypot(x - cx, y - cy) > r:
        return (0, 0, 0, 0)
    t = (x + y) / 2
    bg = (int(30 + (124 - 30) * t), int(58 + (58 - 58) * t), int(138 + (237 - 138) * t), 255)

    def seg(ax, ay, bx, by, w):
        dx, dy = bx - ax, by - ay
        k = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (ax + k * dx), y - (ay + k * dy)) <= w

    w = 0.075
    if seg(0.33, 0.25, 0.33, 0.75, w) or seg(0.36, 0.52, 0.68, 0.25, w) or seg(0.44, 0.46, 0.70, 0.75, w):
        return (255, 255, 255, 255)
    return bg


def rgba(size, ss=4):
    out = bytearray()
    for py in range(size):
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    c = coverage((px + (sx + 0.5) / ss) / size, (py + (sy + 0.5) / ss) / size)
                    for i in range(3):
                        acc[i] += c[i] * c[3]
                    acc[3] += c[3]
            a = acc[3] / (ss * ss)
            if acc[3]:
                out += bytes(int(round(acc[i] / acc[3])) for i in range(3)) + bytes([int(round(a))])
            else:
                out += b"\0\0\0\0"
    return bytes(out)


def png(size):
    raw = rgba(size)
    rows = b"".join(b"\0" + raw[y * size * 4:(y + 1) * size * 4] for y in range(size))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def ico(sizes):
    images = [png(s) for s in sizes]
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for s, data in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return head + entries + b"".join(images)


def icns():
    body = b""
    for tag, size in ((b"ic07", 128), (b"ic08", 256)):
        data = png(size)
        body += tag + struct.pack(">I", len(data) + 8) + data
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    files = {
        "32x32.png": png(32),
        "128x128.png": png(128),
        "128x128@2x.png": png(256),
        "icon.icns": icns(),
        # The first picture is the window icon; the order is the executable's.
        "icon.ico": ico([32, 16, 24, 48, 64, 256]),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
