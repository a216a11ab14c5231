#!/usr/bin/env python3
"""Writes a copy of a track folder with its content repeated N x N times.

Usage: tile_track.py SOURCE_DIR TARGET_DIR N

The terrain tiles, control vertices and lines, placed objects and lights of
SOURCE_DIR are laid out again N times along x and N times along y, each copy
shifted by the extent of the source's tile grid, so the copies sit side by side
like the squares of a chessboard. Pictures are copied as they are. The car
starts in the first copy, so the view shows what it shows on the source track
while the rest of the content lies beyond it; the race (race.txt) is the first
copy's, copied as it is.
"""
import os
import shutil
import sys


def read_lines(path):
    with open(path, "r", encoding="latin-1", newline="") as f:
        return f.read().splitlines()


def write_lines(path, lines):
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))


def fmt(x):
    return "%.2f" % x


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, target, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(target, exist_ok=True)
    for name in os.listdir(source):
        if not name.lower().endswith(".txt"):
            shutil.copy(os.path.join(source, name), os.path.join(target, name))

    terrain = read_lines(os.path.join(source, "terrain.txt"))
    size = next(line for line in terrain if line.lower().startswith("size:"))
    tile_w, tile_h = (float(v) for v in size.split(":", 1)[1].split("|")[:2])
    tiles = [line.split(":", 1)[1].split("|") for line in terrain if line.lower().startswith("tile:")]
    vtx = [line.split(":", 1)[1].split("|") for line in terrain if line.lower().startswith("vtx:")]
    grid_x = [int(t[1]) for t in tiles]
    grid_y = [int(t[2]) for t in tiles]
    span_x = max(grid_x) - min(grid_x) + 1
    span_y = max(grid_y) - min(grid_y) + 1
    copies = [(cx, cy) for cy in range(n) for cx in range(n)]

    out = [size]
    for cx, cy in copies:
        out += ["tile:%s|%d|%d" % (t[0], int(t[1]) + cx * span_x, int(t[2]) + cy * span_y) for t in tiles]
    for c in range(len(copies)):
        out += ["vtx:%d|%s" % (int(v[0]) + c * len(tiles), "|".join(v[1:])) for v in vtx]
    write_lines(os.path.join(target, "terrain.txt"), out)

    dx, dy = span_x * tile_w, span_y * tile_h

    def shifted(path, columns_xy):
        lines = read_lines(os.path.join(source, path)) if os.path.exists(os.path.join(source, path)) else []
        result = []
        for cx, cy in copies:
            for line in lines:
                fields = line.split(",")
                if len(fields) <= max(columns_xy):
                    result.append(line)
                    continue
                x, y = columns_xy
                fields[x] = fmt(float(fields[x] or 0) + cx * dx)
                fields[y] = fmt(float(fields[y] or 0) + cy * dy)
                result.append(",".join(fields))
        write_lines(os.path.join(target, path), result)
        return len(lines)

    vertex_count = shifted("vertices.txt", (0, 1))
    shifted("objects.txt", (1, 2))
    shifted("lights.txt", (0, 1))
    lines = read_lines(os.path.join(source, "lines.txt"))
    out = []
    for c in range(len(copies)):
        for line in lines:
            a, b = line.split(",")[:2]
            out.append("%d,%d" % (int(a) + c * vertex_count, int(b) + c * vertex_count))
    write_lines(os.path.join(target, "lines.txt"), out)
    if os.path.exists(os.path.join(source, "race.txt")):
        shutil.copy(os.path.join(source, "race.txt"), os.path.join(target, "race.txt"))


if __name__ == "__main__":
    main()
