#!/usr/bin/env python3
"""Packs rendered PNG pictures into the executable's ICO and ICNS files.

Usage: pack_icons.py RENDER_DIR OUT_DIR, where RENDER_DIR holds icon-<size>.png
for the sizes 16, 24, 32, 48, 64, 128 and 256 (scripts/render_art.sh makes them).
"""
import os
import struct
import sys

# The first picture is the window icon; the order is the executable's.
ICO_SIZES = [32, 16, 24, 48, 64, 256]
ICNS_TYPES = [(b"ic07", 128), (b"ic08", 256)]


def read(render_dir, size):
    with open(os.path.join(render_dir, f"icon-{size}.png"), "rb") as f:
        return f.read()


def ico(render_dir):
    images = [read(render_dir, s) for s in ICO_SIZES]
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for s, data in zip(ICO_SIZES, images):
        # 256 is written as 0 in the one-byte size fields.
        entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return head + entries + b"".join(images)


def icns(render_dir):
    body = b""
    for tag, size in ICNS_TYPES:
        data = read(render_dir, size)
        body += tag + struct.pack(">I", len(data) + 8) + data
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    render_dir, out_dir = sys.argv[1], sys.argv[2]
    with open(os.path.join(out_dir, "icon.ico"), "wb") as f:
        f.write(ico(render_dir))
    with open(os.path.join(out_dir, "icon.icns"), "wb") as f:
        f.write(icns(render_dir))


if __name__ == "__main__":
    main()
