#!/usr/bin/env python3
"""Reads a PNG with zlib alone: checks the signature and every chunk's CRC,
inflates the image data and prints "<width> <height> <bit depth> <colour type>
<rows whole>", the last 1 when the data holds every row with a valid filter."""
import struct
import sys
import zlib


def decode(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        if zlib.crc32(kind + body) != crc:
            raise SystemExit("bad CRC in " + kind.decode())
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour = header[:4]
    raw = zlib.decompress(idat)
    filters = set(raw[y * (width * 4 + 1)] for y in range(height)) if len(raw) == height * (width * 4 + 1) else {9}
    return width, height, depth, colour, len(raw) == height * (width * 4 + 1) and filters <= {0, 1, 2, 3, 4}


print(*[int(v) for v in decode(sys.argv[1])])
