#!/usr/bin/python3
"""Writes the web app's home-screen icons: icon-192.png and icon-512.png in the folder given, or
icon-SIZE.png for each size given after it (the school service's pages take a small one).

A plain mark (a white T on the app's blue, a rounded square) drawn without any imaging library,
so the browser build needs nothing beyond Python's own modules.
"""
import os
import struct
import sys
import zlib


def png(size):
    blue, white = (59, 130, 246), (255, 255, 255)
    radius = size * 0.22
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            cx = min(max(x + 0.5, radius), size - radius)
            cy = min(max(y + 0.5, radius), size - radius)
            inside = (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius ** 2
            bar = 0.24 * size <= x < 0.76 * size and 0.24 * size <= y < 0.38 * size
            stem = 0.43 * size <= x < 0.57 * size and 0.24 * size <= y < 0.78 * size
            colour = white if bar or stem else blue
            row += bytes(colour) + bytes([255 if inside else 0])
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", raw) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: make-web-icons.py FOLDER [SIZE...]")
    os.makedirs(sys.argv[1], exist_ok=True)
    for size in [int(s) for s in sys.argv[2:]] or (192, 512):
        with open(os.path.join(sys.argv[1], "icon-%d.png" % size), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
