# SPDX-License-Identifier: MIT
"""The face and card-suit glyphs (codes 1-6) of the 8 x 16 font, drawn from geometry.

Each glyph is a shape given by an inside test on the cell, x running 0-8 across and y 0-16
down; a pixel is lit when at least half of it lies inside (sampled on a 4 x 4 grid in the
pixel). They stand in rows 2-11 like the capitals, each symmetric about the cell's centre
line, in the style of the PC's own character set: a round face with two eyes and a smile
(filled in for the inverse face), a heart, a diamond the full width of the cell, and a club
and a spade on a foot.

    python3 tools/card_glyphs.py   # prints the six glyphs as text art
"""

CELL_WIDTH = 8
CELL_HEIGHT = 16
SAMPLES = 4
MIDDLE = CELL_WIDTH / 2

# The faces: a superellipse (round at this size, with the flat sides of the PC's faces)
# over rows 2-11, the open face's outline FACE_LINE thick.
FACE_CENTRE_Y = 7.0
FACE_RADII = (4.0, 5.0)
FACE_ROUNDNESS = 4.0
FACE_LINE = 0.75
EYE_ROW = 4
EYE_COLUMNS = (2, 5)
# The smile: the lower half of a disc.
SMILE_CENTRE_Y = 7.0
SMILE_RADIUS = 2.0


def in_disc(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_superellipse(x, y, cy, radii):
    return (abs(x - MIDDLE) / radii[0]) ** FACE_ROUNDNESS + (
        abs(y - cy) / radii[1]
    ) ** FACE_ROUNDNESS <= 1.0


def in_face(x, y):
    return in_superellipse(x, y, FACE_CENTRE_Y, FACE_RADII)


def in_face_outline(x, y):
    inner = (FACE_RADII[0] - FACE_LINE, FACE_RADII[1] - FACE_LINE)
    return in_face(x, y) and not in_superellipse(x, y, FACE_CENTRE_Y, inner)


def in_features(x, y):
    """The two eyes, one pixel each, and the smile."""
    if int(y) == EYE_ROW and int(x) in EYE_COLUMNS:
        return True
    return y >= SMILE_CENTRE_Y and in_disc(x, y, MIDDLE, SMILE_CENTRE_Y, SMILE_RADIUS)


def open_face(x, y):
    return in_face_outline(x, y) or in_features(x, y)


def filled_face(x, y):
    return in_face(x, y) and not in_features(x, y)


def pair_of_lobes(x, y, cy, r):
    """Two discs side by side that meet on the centre line."""
    return in_disc(x, y, MIDDLE - 2.0, cy, r) or in_disc(x, y, MIDDLE + 2.0, cy, r)


def point_between(x, y, wide_y, tip_y, half_width):
    """A triangle narrowing from half_width at wide_y to nothing at tip_y."""
    low, high = sorted((wide_y, tip_y))
    return low <= y <= high and abs(x - MIDDLE) <= half_width * (tip_y - y) / (tip_y - wide_y)


def foot(x, y):
    """The stalk under a club or spade and the wider base it ends in, at rows 9-10."""
    stalk = abs(x - MIDDLE) <= 1.0 and 6.0 <= y < 10.0
    base = abs(x - MIDDLE) <= 2.0 and 10.0 <= y < 11.0
    return stalk or base


def heart(x, y):
    return pair_of_lobes(x, y, 6.4, 2.1) or point_between(x, y, 6.4, 12.0, 4.0)


def diamond(x, y):
    return abs(x - MIDDLE) / MIDDLE + abs(y - 7.0) / 5.0 <= 1.0


def club(x, y):
    top = in_disc(x, y, MIDDLE, 3.9, 2.0)
    sides = in_disc(x, y, MIDDLE - 2.3, 7.3, 1.75) or in_disc(x, y, MIDDLE + 2.3, 7.3, 1.75)
    return top or sides or foot(x, y)


def spade(x, y):
    return pair_of_lobes(x, y, 7.0, 2.0) or point_between(x, y, 7.0, 2.0, 4.1) or foot(x, y)


SHAPES = {1: open_face, 2: filled_face, 3: heart, 4: diamond, 5: club, 6: spade}


def rasterise(inside):
    """16 rows of 8 bits (1 = lit) for a shape."""
    cell = []
    for row in range(CELL_HEIGHT):
        bits = []
        for column in range(CELL_WIDTH):
            hits = sum(
                inside(column + (i + 0.5) / SAMPLES, row + (j + 0.5) / SAMPLES)
                for i in range(SAMPLES)
                for j in range(SAMPLES)
            )
            bits.append(1 if 2 * hits >= SAMPLES * SAMPLES else 0)
        cell.append(bits)
    return cell


def card_glyphs():
    """Code -> cell, for codes 1-6."""
    return {code: rasterise(shape) for code, shape in SHAPES.items()}


if __name__ == "__main__":
    glyphs = card_glyphs()
    for row in range(CELL_HEIGHT):
        print("  ".join("".join("#" if bit else "." for bit in glyphs[code][row]) for code in SHAPES))
