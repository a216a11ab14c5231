#!/usr/bin/env python3
"""Counts the OpenGL calls of each frame in an `apitrace dump` of the game.

Usage: gl_calls.py DUMP [FRAMES]

A frame is everything from one glXSwapBuffers (or eglSwapBuffers) to the next.
Prints the median of the last FRAMES frames (default 100; the driving session,
not the splash screen) for all calls, draws, program switches, uniform calls,
buffer and vertex-array binds and texture binds, then the most frequent calls of
the median frame.
"""
import collections
import re
import statistics
import sys

GROUPS = {
    "draws": lambda f: f.startswith("glDraw"),
    "programs": lambda f: f == "glUseProgram",
    "uniforms": lambda f: f.startswith("glUniform"),
    "buffer/vertex-array binds": lambda f: f in ("glBindBuffer", "glBindVertexArray"),
    "buffer uploads": lambda f: f in ("glBufferData", "glBufferSubData", "glMapBufferRange"),
    "texture binds": lambda f: f == "glBindTexture",
}


def frames_of(path):
    frames, current = [], collections.Counter()
    call = re.compile(r"^\d+ (\w+)\(")
    with open(path, errors="replace") as dump:
        for line in dump:
            match = call.match(line)
            if not match:
                continue
            name = match.group(1)
            current[name] += 1
            if name in ("glXSwapBuffers", "eglSwapBuffers"):
                frames.append(current)
                current = collections.Counter()
    return frames


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 100
    frames = frames_of(sys.argv[1])[-count:]
    if not frames:
        sys.exit("no frames in " + sys.argv[1])
    totals = [sum(frame.values()) for frame in frames]
    print("frames %d; calls per frame: median %d, min %d, max %d"
          % (len(frames), statistics.median(totals), min(totals), max(totals)))
    for group, test in GROUPS.items():
        per_frame = [sum(n for name, n in frame.items() if test(name)) for frame in frames]
        print("  %s: median %d" % (group, statistics.median(per_frame)))
    typical = frames[sorted(range(len(frames)), key=lambda i: totals[i])[len(frames) // 2]]
    print("most frequent calls of the median frame:")
    for name, n in typical.most_common(15):
        print("  %5d %s" % (n, name))


if __name__ == "__main__":
    main()
