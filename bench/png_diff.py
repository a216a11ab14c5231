#!/usr/bin/env python3
"""Compares two PNG pictures of the same size, colour channel by channel.

Usage: png_diff.py A.png B.png [TOLERANCE]

Prints the largest difference in a colour channel (alpha ignored) and how many
pixels differ by more than TOLERANCE (default 2, the render tests' tolerance);
exits 1 when any does. Reads 8-bit non-interlaced PNGs (grey, grey and alpha,
RGB, RGBA), which is what the game's screenshots are.
"""
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}


def unfilter(raw, width, height, channels):
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return rows


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(path + ": not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace != 0 or colour not in CHANNELS:
                sys.exit(path + ": not an 8-bit non-interlaced PNG")
            channels = CHANNELS[colour]
        elif kind == b"IDAT":
            idat += body
    return width, height, channels, unfilter(zlib.decompress(idat), width, height, channels)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    tolerance = int(sys.argv[3]) if len(sys.argv) == 4 else 2
    wa, ha, ca, a = read_png(sys.argv[1])
    wb, hb, cb, b = read_png(sys.argv[2])
    if (wa, ha, ca) != (wb, hb, cb):
        sys.exit("%s and %s differ in size or channels" % (sys.argv[1], sys.argv[2]))
    colour = min(ca, 3)
    largest = beyond = 0
    for row_a, row_b in zip(a, b):
        if row_a == row_b:
            continue
        for x in range(0, wa * ca, ca):
            d = max(abs(row_a[x + k] - row_b[x + k]) for k in range(colour))
            largest = max(largest, d)
            beyond += d > tolerance
    print("%s: largest channel difference %d, pixels beyond %d: %d of %d"
          % (sys.argv[2], largest, tolerance, beyond, wa * ha))
    sys.exit(1 if beyond else 0)


if __name__ == "__main__":
    main()
