#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Converts the two bitmap fonts of the emulated VGA into committed C++ glyph tables.

Run once by a developer when the fonts change; the build only compiles the output:

    python3 tools/convert_fonts.py            # writes platform/Font8x16.cpp, Font8x8.cpp
    python3 tools/convert_fonts.py --preview  # also prints every glyph as text art

8 x 16: Terminus Font in its code page 437 encoding (xfonts-terminus-dos, SIL OFL 1.1),
        with the face and card-suit glyphs (codes 1-6) drawn by tools/card_glyphs.py.
8 x 8:  the public-domain X11 misc-fixed 5x8 font (xfonts-base, ISO 10646), each code page
        437 byte looked up through the Unicode table in platform/CodePage437.cpp and laid
        into an 8 x 8 cell. Box-drawing lines are stretched to the cell edges so that they
        join across cells; block and shade characters are built for the 8 x 8 cell; codes
        that 5x8 lacks are made from the Terminus glyph halved in height.

The PCF reader below handles what these fonts use: the metrics (plain or compressed),
bitmaps (any padding and bit order) and encodings tables.
"""

import argparse
import gzip
import os
import re
import struct
import sys

from card_glyphs import card_glyphs

TERMINUS = "/usr/share/fonts/X11/misc/ter-u16n_ibm437.pcf.gz"
MISC_FIXED = "/usr/share/fonts/X11/misc/5x8.pcf.gz"

PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_ACCELERATORS = 1 << 1
PCF_BDF_ACCELERATORS = 1 << 8

PCF_BYTE_MSB = 1 << 2
PCF_BIT_MSB = 1 << 3
PCF_COMPRESSED_METRICS = 0x100

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class PcfFont:
    """The glyphs of one PCF font: bitmaps as lists of rows of 0/1 with their metrics."""

    def __init__(self, path):
        with gzip.open(path, "rb") if path.endswith(".gz") else open(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"\x01fcp":
            raise ValueError(f"{path}: not a PCF font")
        (count,) = struct.unpack_from("<i", self.data, 4)
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<iiii", self.data, 8 + 16 * i)
            self.tables[kind] = (fmt, size, offset)
        self.metrics = self._read_metrics()
        self.bitmaps = self._read_bitmaps()
        self.encoding = self._read_encodings()
        self.ascent, self.descent = self._read_accelerators()

    def _table(self, kind):
        if kind not in self.tables:
            raise ValueError(f"PCF table {kind} missing")
        _, _, offset = self.tables[kind]
        (fmt,) = struct.unpack_from("<i", self.data, offset)
        order = ">" if fmt & PCF_BYTE_MSB else "<"
        return fmt, order, offset + 4

    def _read_metrics(self):
        fmt, order, pos = self._table(PCF_METRICS)
        metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            (count,) = struct.unpack_from(order + "h", self.data, pos)
            pos += 2
            for _ in range(count):
                lb, rb, width, asc, desc = (b - 0x80 for b in self.data[pos : pos + 5])
                metrics.append((lb, rb, width, asc, desc))
                pos += 5
        else:
            (count,) = struct.unpack_from(order + "i", self.data, pos)
            pos += 4
            for _ in range(count):
                lb, rb, width, asc, desc, _attr = struct.unpack_from(order + "hhhhhH", self.data, pos)
                metrics.append((lb, rb, width, asc, desc))
                pos += 12
        return metrics

    def _read_bitmaps(self):
        fmt, order, pos = self._table(PCF_BITMAPS)
        (count,) = struct.unpack_from(order + "i", self.data, pos)
        pos += 4
        offsets = struct.unpack_from(order + "%di" % count, self.data, pos)
        pos += 4 * count
        sizes = struct.unpack_from(order + "4i", self.data, pos)
        pos += 16
        pad = 1 << (fmt & 3)
        unit = 1 << ((fmt >> 4) & 3)
        bits_msb = bool(fmt & PCF_BIT_MSB)
        bytes_msb = bool(fmt & PCF_BYTE_MSB)
        blob = self.data[pos : pos + sizes[fmt & 3]]
        glyphs = []
        for index in range(count):
            lb, rb, _, asc, desc = self.metrics[index]
            width, height = rb - lb, asc + desc
            stride = ((width + 7) // 8 + pad - 1) // pad * pad
            rows = []
            for y in range(height):
                raw = bytearray(blob[offsets[index] + y * stride : offsets[index] + (y + 1) * stride])
                if bytes_msb != bits_msb and unit > 1:
                    # Scan units stored in the other byte order: swap each unit back.
                    for u in range(0, len(raw), unit):
                        raw[u : u + unit] = raw[u : u + unit][::-1]
                row = []
                for x in range(width):
                    byte = raw[x // 8]
                    bit = (byte >> (7 - x % 8)) & 1 if bits_msb else (byte >> (x % 8)) & 1
                    row.append(bit)
                rows.append(row)
            glyphs.append(rows)
        return glyphs

    def _read_encodings(self):
        fmt, order, pos = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, _default = struct.unpack_from(order + "5h", self.data, pos)
        pos += 10
        per_row = max2 - min2 + 1
        count = per_row * (max1 - min1 + 1)
        indices = struct.unpack_from(order + "%dH" % count, self.data, pos)
        encoding = {}
        for i, glyph in enumerate(indices):
            if glyph != 0xFFFF:
                encoding[(min1 + i // per_row) * 256 + min2 + i % per_row] = glyph
        return encoding

    def _read_accelerators(self):
        kind = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        fmt, order, pos = self._table(kind)
        ascent, descent = struct.unpack_from(order + "ii", self.data, pos + 8)
        return ascent, descent

    def cell(self, code, width):
        """The glyph of code placed by its metrics in a width x (ascent + descent) cell, or
        None when the font has no glyph for the code."""
        if code not in self.encoding:
            return None
        index = self.encoding[code]
        lb, _, _, asc, _ = self.metrics[index]
        height = self.ascent + self.descent
        canvas = [[0] * width for _ in range(height)]
        for y, row in enumerate(self.bitmaps[index]):
            for x, bit in enumerate(row):
                cx, cy = lb + x, self.ascent - asc + y
                if bit and (not (0 <= cx < width) or not (0 <= cy < height)):
                    raise ValueError(f"glyph {code:#x} does not fit its {width}x{height} cell")
                if bit:
                    canvas[cy][cx] = 1
        return canvas


def read_cp437_table():
    """The Unicode code point of every code page 437 byte, from platform/CodePage437.cpp."""
    with open(os.path.join(REPO, "platform", "CodePage437.cpp"), encoding="utf-8") as f:
        text = f.read()
    body = text[text.index("kGlyphs = {") :]
    body = body[: body.index("};")]
    values = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{4,6})", body)]
    if len(values) != 256:
        raise ValueError(f"code page table has {len(values)} entries, not 256")
    return values


def is_blank(cell):
    return not any(any(row) for row in cell)


# --- 8 x 16 cells -----------------------------------------------------------------------

# Beamed eighth notes (code 14), drawn in the style of the font's single note (code 13).
BEAMED_NOTES = """
........
........
..#####.
..#...#.
..#####.
..#...#.
..#...#.
..#...#.
..#...#.
..#...#.
..#...#.
##..##..
........
........
........
........
"""


def art(text):
    return [[1 if ch == "#" else 0 for ch in line] for line in text.split()]


def build_8x16(terminus):
    """Every code from the font but 0 (blank), the faces and suits (1-6, drawn in the PC's
    style: the font's own read as a block and a dot at this size) and the two codes it lacks
    (7 and 14), made here."""
    cells, notes = [], {}
    drawn = card_glyphs()
    for code in range(256):
        cell = terminus.cell(code, 8)
        if code in drawn:
            cell = drawn[code]
            notes[code] = "drawn by tools/card_glyphs.py"
        elif code == 0:
            # The font's glyph 0 is its box for a missing character; the PC shows a blank.
            cell = [[0] * 8 for _ in range(16)]
            notes[code] = "blank; the font's glyph here is its missing-character box"
        elif cell is None and code == 7:
            # The bullet is the inverse of the inverse bullet (code 8).
            cell = [[1 - bit for bit in row] for row in terminus.cell(8, 8)]
            notes[code] = "not in the font: the inverse of code 8"
        elif cell is None and code == 14:
            cell = art(BEAMED_NOTES)
            notes[code] = "not in the font: drawn after code 13"
        elif cell is None:
            sys.exit(f"{TERMINUS}: no glyph for code {code}")
        cells.append(cell)
    return cells, notes


# --- 8 x 8 cells ------------------------------------------------------------------------

# Which of the five columns of a 5x8 box-drawing glyph each of the eight cell columns
# shows: the centre stroke (column 2) lands on cell column 3, the double strokes (columns
# 1 and 3) on cell columns 2 and 4, and the outer columns are repeated out to both edges.
BOX_COLUMNS = [0, 0, 1, 2, 3, 4, 4, 4]


def stretch_box(cell5):
    return [[row[src] for src in BOX_COLUMNS] for row in cell5]


def block_cell(code_point):
    """Block and shade characters drawn for the full 8 x 8 cell, or None."""
    full = [[1] * 8 for _ in range(8)]
    if code_point == 0x2588:  # full block
        return full
    if code_point == 0x2580:  # upper half
        return [[1 if y < 4 else 0] * 8 for y in range(8)]
    if code_point == 0x2584:  # lower half
        return [[1 if y >= 4 else 0] * 8 for y in range(8)]
    if code_point == 0x258C:  # left half
        return [[1 if x < 4 else 0 for x in range(8)] for _ in range(8)]
    if code_point == 0x2590:  # right half
        return [[1 if x >= 4 else 0 for x in range(8)] for _ in range(8)]
    if code_point == 0x2591:  # light shade: one pixel in four
        return [[1 if x % 4 == (0 if y % 2 == 0 else 2) else 0 for x in range(8)] for y in range(8)]
    if code_point == 0x2592:  # medium shade: one pixel in two
        return [[(x + y) % 2 for x in range(8)] for y in range(8)]
    if code_point == 0x2593:  # dark shade: three pixels in four
        light = block_cell(0x2591)
        return [[1 - bit for bit in row] for row in light]
    return None


def halve_height(cell16):
    """A 16-row glyph squeezed to 8 rows: each row pair becomes one row (pixel set in either)."""
    return [[a | b for a, b in zip(cell16[2 * y], cell16[2 * y + 1])] for y in range(8)]


def build_8x8(misc, terminus16, cp437):
    cells, notes = [], {}
    for code in range(256):
        cp = cp437[code]
        if cp in (0x0000, 0x0020, 0x00A0):
            cells.append([[0] * 8 for _ in range(8)])
            continue
        block = block_cell(cp)
        if block is not None:
            cells.append(block)
            notes[code] = "block element drawn for the 8x8 cell"
            continue
        cell5 = misc.cell(cp, 5)
        if cell5 is None or is_blank(cell5):
            cells.append(halve_height(terminus16[code]))
            notes[code] = "not in 5x8: the Terminus glyph halved in height"
            continue
        if 0x2500 <= cp <= 0x257F or cp in (0x25D8, 0x25D9):
            # Box drawing, and the inverse bullet and circle, which fill the whole cell.
            cells.append(stretch_box(cell5))
        else:
            # Ordinary characters keep their 5 columns, set one column in from the left.
            cells.append([[0] + row + [0, 0] for row in cell5])
    return cells, notes


# --- output -------------------------------------------------------------------------------


def row_byte(row):
    value = 0
    for bit in row:
        value = value << 1 | bit
    return value


def write_table(path, function, height, cells, header, notes):
    lines = [
        "// Generated by tools/convert_fonts.py; do not edit by hand.",
        *("// " + line if line else "//" for line in header),
        "",
        '#include "platform/Vga.h"',
        "",
        "namespace gh {",
        "namespace {",
        "",
        "// Rows top to bottom, most significant bit = leftmost pixel.",
        "// clang-format off",
        f"constexpr std::uint8_t kGlyphs[256][{height}] = {{",
    ]
    for code, cell in enumerate(cells):
        values = ", ".join(f"0x{row_byte(row):02X}" for row in cell)
        ch = chr(code) if 0x20 < code < 0x7F and chr(code) not in "\\" else ""
        comment = f"{code:3d}" + (f" {ch}" if ch else "")
        if code in notes:
            comment += f" ({notes[code]})"
        lines.append(f"    {{{values}}}, // {comment}")
    lines += [
        "};",
        "// clang-format on",
        "",
        "} // namespace",
        "",
        f"const std::uint8_t* {function}(std::uint8_t code) {{",
        "  return kGlyphs[code];",
        "}",
        "",
        "} // namespace gh",
        "",
    ]
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines))


def preview(title, cells):
    print(f"== {title}")
    for code, cell in enumerate(cells):
        print(f"-- {code}")
        for row in cell:
            print("".join("#" if bit else "." for bit in row))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preview", action="store_true", help="print every glyph as text art")
    parser.add_argument("--terminus", default=TERMINUS)
    parser.add_argument("--misc-fixed", default=MISC_FIXED)
    args = parser.parse_args()

    cp437 = read_cp437_table()

    terminus = PcfFont(args.terminus)
    if terminus.ascent + terminus.descent != 16:
        sys.exit(f"{args.terminus}: {terminus.ascent + terminus.descent} rows, expected 16")
    cells16, notes16 = build_8x16(terminus)
    blank_codes = {code for code in range(256) if is_blank(cells16[code])}
    if blank_codes != {0, 32, 255}:
        sys.exit(f"{args.terminus}: blank glyphs at {sorted(blank_codes)}, expected 0, 32, 255")

    misc = PcfFont(args.misc_fixed)
    if misc.ascent + misc.descent != 8:
        sys.exit(f"{args.misc_fixed}: {misc.ascent + misc.descent} rows, expected 8")
    cells8, notes8 = build_8x8(misc, cells16, cp437)
    blank_codes = {code for code in range(256) if is_blank(cells8[code])}
    if blank_codes != {0, 32, 255}:
        sys.exit(f"8x8: blank glyphs at {sorted(blank_codes)}, expected 0, 32, 255")

    write_table(
        os.path.join(REPO, "platform", "Font8x16.cpp"), "Glyph8x16", 16, cells16,
        [
            "The 8 x 16 character set of code page 437: Terminus Font 16 px normal",
            "(ter-u16n_ibm437), Copyright (c) 2010-2014 Dimitar Toshkov Zhekov, with",
            'Reserved Font Name "Terminus Font". Licensed under the SIL Open Font License 1.1;',
            "see platform/fonts/LICENSE-Terminus-OFL.txt. Code 0 is blank, the face and card-suit",
            "glyphs (1-6) are drawn by tools/card_glyphs.py, and the codes the font lacks (7 and",
            "14) are made here; they are marked.",
        ],
        notes16,
    )
    write_table(
        os.path.join(REPO, "platform", "Font8x8.cpp"), "Glyph8x8", 8, cells8,
        [
            "The 8 x 8 character set of code page 437, made from the X11 misc-fixed 5x8 font",
            '("Public domain font.  Share and enjoy."; see platform/fonts/README-misc-fixed.txt).',
            "Each 5-column glyph stands one column in from the left of its cell; box-drawing",
            "lines reach the cell edges so that they join. Block and shade characters are drawn",
            "for the cell; they are marked.",
            *([
                "Codes that 5x8 lacks are the Terminus glyph (SIL OFL 1.1, see",
                "platform/fonts/LICENSE-Terminus-OFL.txt) halved in height; they are marked too.",
            ] if any(n.startswith("not") for n in notes8.values()) else []),
        ],
        notes8,
    )
    if args.preview:
        preview("8x16", cells16)
        preview("8x8", cells8)
    print("wrote platform/Font8x16.cpp and platform/Font8x8.cpp;",
          f"{sum(1 for n in notes8.values() if n.startswith('not'))} codes taken from Terminus")


if __name__ == "__main__":
    main()
