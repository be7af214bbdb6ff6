#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packs PNG pictures of one icon in several sizes into a Windows .ico file.

Usage: make_ico.py OUT.ico PNG...
Each PNG goes in whole (Windows reads PNG entries since Vista); sizes over 255 are written as
0, as the format says.
"""

import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError("not a PNG file")
    return struct.unpack(">II", data[16:24])


def main():
    out, pictures = sys.argv[1], [open(name, "rb").read() for name in sys.argv[2:]]
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    entries, bodies = b"", b""
    for data in pictures:
        width, height = png_size(data)
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data),
                               offset + len(bodies))
        bodies += data
    with open(out, "wb") as ico:
        ico.write(header + entries + bodies)
    return 0


if __name__ == "__main__":
    sys.exit(main())
