#!/usr/bin/env python3
"""Every STEP-th pixel of a picture, from column X0 and row Y0 on: reads and
writes binary PPM (P6), as `convert PNG ppm:-` gives it.

usage: subsample.py IN.ppm OUT.ppm STEP X0 Y0
"""
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit(path + ": not an 8-bit binary PPM")
    return int(fields[1]), int(fields[2]), data[at + 1:]


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__.strip())
    width, height, pixels = read_ppm(sys.argv[1])
    step, x0, y0 = (int(a) for a in sys.argv[3:6])
    columns = len(range(x0, width, step))
    rows = range(y0, height, step)
    out = bytearray()
    for y in rows:
        row = pixels[3 * width * y:3 * width * (y + 1)]
        part = bytearray(3 * columns)
        for c in range(3):
            part[c::3] = row[3 * x0 + c::3 * step][:columns]
        out += part
    with open(sys.argv[2], "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (columns, len(rows)))
        f.write(out)


main()
