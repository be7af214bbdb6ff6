// Draws the title picture from code and writes it as a memory image of the mode-13h frame
// buffer: marker FDh, segment A000h, offset 0, length 64000, then 320 x 200 colour numbers
// of the default 256-colour palette, row by row.
//
// Usage: MakeTitlePicture <output path> [--preview <ppm path>]
// The preview is the picture as the game window shows it, 640 x 480 (each pixel 2 x 2.4).
//
// The scene is painted in full colour first and then reduced to the palette; gradients and
// glows are dithered between the two palette colours that best mix to the wanted one.
// SPDX-License-Identifier: MIT

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Vga.h"

namespace gh {
namespace {

// Paints a scene into a floating-point RGB canvas, turns each pixel into a palette number and
// writes the numbers to disk, with an optional enlarged preview. PaintScene works from back to
// front: sky, stars, face, gem, then text. The later steps overwrite, blend with or brighten what
// is already there, so their order is part of the picture. ReduceToPalette then visits the
// finished canvas once and picks one of two palette colours per pixel through a dither threshold.
// The gem and the reducer have to share one PaletteColours, because the gem's flat areas stay
// undithered only when their colours are exact palette entries. The random numbers come from a
// fixed seed, so the stars fall in the same places on every run.
constexpr int kWidth = 320;
constexpr int kHeight = 200;
// On the 4:3 screen a mode-13h pixel is 1.2 times as tall as it is wide.
constexpr float kPixelAspect = 1.2f;

// Channels run from 0 to 255, but the operators below do not limit them. Sums and differences may
// leave that range until Clamped is applied.
struct Colour {
  float r = 0, g = 0, b = 0;
};

Colour operator+(Colour a, Colour b) {
  return {a.r + b.r, a.g + b.g, a.b + b.b};
}
Colour operator-(Colour a, Colour b) {
  return {a.r - b.r, a.g - b.g, a.b - b.b};
}
Colour operator*(Colour a, float k) {
  return {a.r * k, a.g * k, a.b * k};
}
// Linear from a at t = 0 to b at t = 1. A t outside that range extrapolates, so callers limit it
// first, as Canvas::Blend does with its alpha.
Colour Mix(Colour a, Colour b, float t) {
  return a + (b - a) * t;
}
Colour Clamped(Colour c) {
  return {std::clamp(c.r, 0.f, 255.f), std::clamp(c.g, 0.f, 255.f), std::clamp(c.b, 0.f, 255.f)};
}

// A colour gradient through stops at positions 0..1.
class Ramp {
public:
  // Stops are given in ascending order of position, and there must be at least one, since At reads
  // the first without checking. A position may lie beyond 1, as the last stop of the face's skin
  // does.
  struct Stop {
    float at;
    Colour colour;
  };
  explicit Ramp(std::vector<Stop> stops) : stops_(std::move(stops)) {}

  // Interpolates between the two stops around t and holds the end colours outside them. In the sky
  // ramp, t = 0.225 lies halfway between the stops at 0 and 0.45, which gives {2, 3, 26}.
  Colour At(float t) const {
    if (t <= stops_.front().at) {
      return stops_.front().colour;
    }
    for (std::size_t i = 1; i < stops_.size(); ++i) {
      if (t <= stops_[i].at) {
        const Stop& a = stops_[i - 1];
        const Stop& b = stops_[i];
        // The divisor is positive here: t is above a.at, or an earlier test would have returned,
        // and at most b.at. Two stops at the same position therefore cause no division by zero.
        return Mix(a.colour, b.colour, (t - a.at) / (b.at - a.at));
      }
    }
    return stops_.back().colour;
  }

private:
  std::vector<Stop> stops_;
};

// Deterministic pseudo-random numbers (xorshift32), the same on every platform.
class Random {
public:
  // The seed must not be zero: the shifts and exclusive-ors in Next would keep the state at zero
  // for good.
  explicit Random(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Uniform in [0, 1).
  float Unit() { return static_cast<float>(Next() >> 8) / 16777216.f; }
  // Unit uses only the top 24 bits of a number, as many as a float holds exactly, so it cannot
  // round up to 1.
  float Between(float low, float high) { return low + (high - low) * Unit(); }

private:
  std::uint32_t state_;
};

// Starts out black. The writing methods ignore coordinates outside the picture, which lets glows,
// sparkles and text run over the edge without clipping of their own.
class Canvas {
public:
  Canvas() : pixels_(static_cast<std::size_t>(kWidth) * kHeight) {}

  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < kWidth && y < kHeight; }
  // Unlike the writing methods this does not check its coordinates, so the caller must stay inside
  // the picture.
  Colour At(int x, int y) const { return pixels_[Index(x, y)]; }
  void Set(int x, int y, Colour c) {
    if (Contains(x, y)) {
      pixels_[Index(x, y)] = c;
    }
  }
  // An alpha of zero or less leaves the pixel alone and one above 1 counts as 1, so the result
  // stays between the old colour and c.
  void Blend(int x, int y, Colour c, float alpha) {
    if (Contains(x, y) && alpha > 0) {
      Colour& p = pixels_[Index(x, y)];
      p = Mix(p, c, std::min(alpha, 1.f));
    }
  }
  // Light is added and limited to 255 at once, so overlapping glows and stars saturate instead of
  // storing values beyond the range.
  void Add(int x, int y, Colour c) {
    if (Contains(x, y)) {
      Colour& p = pixels_[Index(x, y)];
      p = Clamped(p + c);
    }
  }

private:
  static std::size_t Index(int x, int y) { return static_cast<std::size_t>(y) * kWidth + x; }
  std::vector<Colour> pixels_;
};

// Distance on the screen, in pixel widths, between two points given in pixel coordinates.
float ScreenDistance(float dx, float dy) {
  return std::hypot(dx, dy * kPixelAspect);
}

// Pixel coordinates with fractions: pixel (x, y) covers x to x + 1 and y to y + 1, so its centre
// is at + 0.5.
struct Point {
  float x = 0, y = 0;
};
Point Lerp(Point a, Point b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// True when p lies inside the convex polygon (either winding).
bool InsideConvex(const std::vector<Point>& polygon, Point p) {
  bool anyPositive = false;
  bool anyNegative = false;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point a = polygon[i];
    const Point b = polygon[(i + 1) % polygon.size()];
    // The sign tells on which side of the edge from a to b the point lies. An inside point has the
    // same sign for each edge, whichever way the corners run. A point exactly on an edge gives 0
    // and sets neither flag, so it counts as inside and neighbouring facets leave no gap between
    // them.
    const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    anyPositive |= cross > 0;
    anyNegative |= cross < 0;
  }
  return !(anyPositive && anyNegative);
}

// Paints the area where paint() gives a colour, with 4 x 4 samples per pixel for soft edges.
// paint returns false for sample points outside the shape.
using Painter = std::function<bool(Point, Colour&)>;
// The box includes its right and bottom pixels and is clipped to the canvas. It must enclose the
// shape, since nothing outside it is sampled. paint runs 16 times for each pixel of the box.
void FillSmooth(Canvas& canvas, int left, int top, int right, int bottom, const Painter& paint) {
  constexpr int kSamples = 4;
  for (int y = std::max(top, 0); y <= std::min(bottom, kHeight - 1); ++y) {
    for (int x = std::max(left, 0); x <= std::min(right, kWidth - 1); ++x) {
      Colour sum;
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel in each direction,
          // symmetrical about its centre.
          const Point p{x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples};
          Colour c;
          if (paint(p, c)) {
            sum = sum + c;
            ++covered;
          }
        }
      }
      if (covered > 0) {
        // The colour is averaged over the covered samples only, and the coverage becomes the
        // alpha. With 8 of 16 samples inside, the shape's own colour is mixed half and half with
        // the background. Dividing by 16 here would darken the edge a second time.
        canvas.Blend(x, y, sum * (1.f / covered),
                     static_cast<float>(covered) / (kSamples * kSamples));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The colours of the default palette.

float Difference(Colour a, Colour b) {
  // A squared distance with channel weights 2, 4 and 3, good for comparing but not a length.
  // PaletteReducer::MixtureFor repeats these weights in its projection, so both places have to
  // change together.
  const Colour d = a - b;
  return 2.f * d.r * d.r + 4.f * d.g * d.g + 3.f * d.b * d.b;
}

// The distinct colours of a palette, in ascending order of their numbers.
class PaletteColours {
public:
  struct Entry {
    std::uint8_t index;
    Colour colour;
  };

  explicit PaletteColours(const std::array<Rgb, 256>& palette) {
    // Entries that repeat an earlier colour are never chosen.
    for (int i = 0; i < 256; ++i) {
      const Colour c{static_cast<float>(palette[i].r), static_cast<float>(palette[i].g),
                     static_cast<float>(palette[i].b)};
      const bool repeated = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.colour.r == c.r && e.colour.g == c.g && e.colour.b == c.b;
      });
      if (!repeated) {
        // The palette number is stored with the colour because the position in entries_ falls
        // behind it once a repeated colour has been skipped.
        entries_.push_back({static_cast<std::uint8_t>(i), c});
      }
    }
  }

  const std::vector<Entry>& entries() const { return entries_; }

  // The palette colour closest to c, for areas that must stay one flat colour.
  Colour Nearest(Colour c) const {
    // The constructor keeps at least the first palette colour, so front() exists. On a tie the
    // lower palette number wins, because only a strictly smaller difference replaces the best.
    const Entry* best = &entries_.front();
    for (const Entry& e : entries_) {
      if (Difference(e.colour, c) < Difference(best->colour, c)) {
        best = &e;
      }
    }
    return best->colour;
  }

private:
  std::vector<Entry> entries_;
};

// ---------------------------------------------------------------------------------------------
// Lettering: a bold pixel alphabet of our own, 7 rows above the baseline and 2 below.

using Glyph = std::vector<std::string_view>;

// Each glyph lists its rows from the top, and all its rows must be equally wide, because
// RenderText takes the width from the first. Rows missing at the bottom count as empty, so only
// 'y' spells out the two below the baseline and the space needs a single row to give its width. A
// character used in a text must have an entry here.
const std::map<char, Glyph>& Alphabet() {
  static const std::map<char, Glyph> glyphs = {
      {'G', {".####", "#....", "#....", "#.###", "#...#", "#...#", ".####"}},
      {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
      {'a', {".....", ".....", "####.", "....#", ".####", "#...#", ".####"}},
      {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".####"}},
      {'h', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"}},
      {'i', {"#", ".", "#", "#", "#", "#", "#"}},
      {'k', {"#....", "#....", "#..#.", "#.#..", "###..", "#..#.", "#...#"}},
      {'l', {"#", "#", "#", "#", "#", "#", "#"}},
      {'m', {".......", ".......", "######.", "#..#..#", "#..#..#", "#..#..#", "#..#..#"}},
      {'n', {".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"}},
      {'r', {"....", "....", "#.##", "##..", "#...", "#...", "#..."}},
      {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
      {'t', {".#..", ".#..", "####", ".#..", ".#..", ".#..", "..##"}},
      {'u', {".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####"}},
      {'y', {".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####", "....#", "####."}},
      {' ', {"..."}},
  };
  return glyphs;
}

// Seven rows for the capitals and two for descenders. Every line of text gets the full nine,
// whether or not it has a descender.
constexpr int kGlyphRows = 9;
constexpr int kCapRows = 7;

// A one-bit picture of a text line.
struct Mask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;

  // Positions outside the mask read as empty, which DrawText needs when it looks at the neighbours
  // of border pixels and at the shadow's margin.
  bool At(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           bits[static_cast<std::size_t>(y) * width + x] != 0;
  }
};

// The text in cells of scale x scale pixels, one empty cell between letters. Outer corners
// of strokes are cut and inner corners filled, which rounds the blocks and joins diagonal
// strokes; each stroke is then widened to the right by `bold` pixels.
Mask RenderText(std::string_view text, int scale, int bold) {
  // Cell grid of the whole line.
  std::vector<std::string> rows(kGlyphRows);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // at() throws std::out_of_range for a character that the alphabet lacks.
    const Glyph& glyph = Alphabet().at(text[i]);
    const std::size_t glyphWidth = glyph.front().size();
    for (int row = 0; row < kGlyphRows; ++row) {
      const bool present = row < static_cast<int>(glyph.size());
      rows[row] += present ? std::string(glyph[row]) : std::string(glyphWidth, '.');
      // The gap goes between letters only, so no empty column at the end shifts the centring.
      // "Press any key" has 60 letter columns and 12 gaps, 72 in all, which makes 145 pixels at
      // scale 2 with bold 1.
      if (i + 1 < text.size()) {
        rows[row] += '.';
      }
    }
  }
  const int columns = static_cast<int>(rows.front().size());
  auto cell = [&](int column, int row) {
    return column >= 0 && row >= 0 && column < columns && row < kGlyphRows &&
           rows[row][column] == '#';
  };

  Mask mask;
  // The extra bold columns hold the widening of strokes in the last cell column. Without them the
  // loop over k would run into the next row.
  mask.width = columns * scale + bold;
  mask.height = kGlyphRows * scale;
  mask.bits.assign(static_cast<std::size_t>(mask.width) * mask.height, 0);
  // Size of the triangle changed at a cell corner. At scale 4 it is 2, which takes in the three
  // pixels with u + v below 2. At scale 2 each pixel of a cell is a corner of its own, and at
  // scale 1 nothing is rounded.
  const int corner = scale / 2;
  for (int y = 0; y < kGlyphRows * scale; ++y) {
    for (int x = 0; x < columns * scale; ++x) {
      const int column = x / scale;
      const int row = y / scale;
      const int sx = x % scale;
      const int sy = y % scale;
      // dx and dy point to the neighbouring cells nearest to this pixel, and u and v are its
      // distances from that corner of the cell. At scale 4, sx = 3 gives dx = 1 and u = 0.
      const int dx = sx < scale / 2 ? -1 : 1;
      const int dy = sy < scale / 2 ? -1 : 1;
      const int u = dx < 0 ? sx : scale - 1 - sx;
      const int v = dy < 0 ? sy : scale - 1 - sy;
      const bool inCorner = u + v < corner;
      const bool side = cell(column + dx, row);
      const bool end = cell(column, row + dy);
      bool on = cell(column, row);
      // A filled cell loses a corner when both neighbours there are empty, and an empty cell gains
      // one when both are filled. The tests read the cell grid and not the mask, so pixels already
      // changed or widened do not affect later ones.
      if (inCorner && on && !side && !end) {
        on = false;
      } else if (inCorner && !on && side && end) {
        on = true;
      }
      if (on) {
        for (int k = 0; k <= bold; ++k) {
          mask.bits[static_cast<std::size_t>(y) * mask.width + x + k] = 1;
        }
      }
    }
  }
  return mask;
}

// Each style has to supply fill, since Ramp has no default constructor. Leaving both shadow
// offsets at zero turns the shadow off.
struct TextStyle {
  int scale = 1;
  int bold = 0;
  Ramp fill;                    // from the top of the capitals to the baseline
  Colour highlight{};           // top edge of every stroke
  Colour outline{};             // one pixel around the strokes
  Colour shadow{};              // cast down and to the right
  int shadowX = 0, shadowY = 0; // shadow offset in pixels
};

// Draws a text line centred on column centreX with the top of its capitals at row top.
void DrawText(Canvas& canvas, std::string_view text, int centreX, int top, const TextStyle& style) {
  const Mask mask = RenderText(text, style.scale, style.bold);
  const int left = centreX - mask.width / 2;
  const int capHeight = kCapRows * style.scale;
  // True for the strokes themselves as well as for the ring around them, including diagonal
  // neighbours. The drawing pass below therefore tests the mask first and uses this only for what
  // is left.
  auto outlined = [&](int x, int y) {
    for (int oy = -1; oy <= 1; ++oy) {
      for (int ox = -1; ox <= 1; ++ox) {
        if (mask.At(x + ox, y + oy)) {
          return true;
        }
      }
    }
    return false;
  };
  // Room for the shadow offset plus the outline's one pixel: offsets 2 and 3 give a margin of 5.
  // This assumes that the offsets are not negative.
  const int margin = std::max(style.shadowX, style.shadowY) + 2;
  // The whole shadow is drawn before any letter. In a single pass the shadow of one stroke would
  // cover parts of strokes drawn earlier.
  for (int y = -margin; y < mask.height + margin; ++y) {
    for (int x = -margin; x < mask.width + margin; ++x) {
      if (style.shadowX != 0 || style.shadowY != 0) {
        if (outlined(x - style.shadowX, y - style.shadowY)) {
          canvas.Set(left + x, top + y, style.shadow);
        }
      }
    }
  }
  for (int y = -1; y <= mask.height; ++y) {
    for (int x = -1; x <= mask.width; ++x) {
      if (mask.At(x, y)) {
        const bool topEdge = !mask.At(x, y - 1);
        // Measured in capital heights from the middle of the pixel row. At scale 4 the capitals
        // are 28 rows high, so t runs from about 0.02 to 0.98. Rows below the baseline exceed 1
        // and keep the ramp's last colour.
        const float t = (y + 0.5f) / capHeight;
        canvas.Set(left + x, top + y, topEdge ? style.highlight : style.fill.At(t));
      } else if (outlined(x, y)) {
        canvas.Set(left + x, top + y, style.outline);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The scene.

// A four-pointed twinkle: a bright centre with arms that fade out.
void DrawSparkle(Canvas& canvas, int cx, int cy, int arm, Colour colour) {
  canvas.Add(cx, cy, colour);
  // The vertical arm covers fewer pixels because pixels are taller than wide: an arm of 4 gets 3
  // rows. At least one row remains.
  const int armY = std::max(1, static_cast<int>(std::lround(arm / kPixelAspect)));
  for (int i = 1; i <= arm; ++i) {
    // Dividing by arm + 1 keeps the last pixel of the arm faintly lit. For an arm of 4, the
    // squared factors fall from 0.64 next to the centre to 0.04 at the tip.
    const float k = 1.f - static_cast<float>(i) / (arm + 1);
    canvas.Add(cx - i, cy, colour * (k * k));
    canvas.Add(cx + i, cy, colour * (k * k));
  }
  for (int i = 1; i <= armY; ++i) {
    const float k = 1.f - static_cast<float>(i) / (armY + 1);
    canvas.Add(cx, cy - i, colour * (k * k));
    canvas.Add(cx, cy + i, colour * (k * k));
  }
  if (arm >= 3) {
    const Colour soft = colour * 0.35f;
    canvas.Add(cx - 1, cy - 1, soft);
    canvas.Add(cx + 1, cy - 1, soft);
    canvas.Add(cx - 1, cy + 1, soft);
    canvas.Add(cx + 1, cy + 1, soft);
  }
}

// Overwrites the whole canvas, so it has to come before everything else.
void DrawSky(Canvas& canvas) {
  const Ramp sky({{0.f, {0, 0, 8}}, {0.45f, {4, 6, 44}}, {0.8f, {22, 6, 66}}, {1.f, {40, 8, 72}}});
  for (int y = 0; y < kHeight; ++y) {
    const Colour c = sky.At(static_cast<float>(y) / (kHeight - 1));
    for (int x = 0; x < kWidth; ++x) {
      canvas.Set(x, y, c);
    }
  }
}

// The sequence of calls to random decides the picture. One more or one fewer call moves everything
// drawn from it afterwards.
void DrawStars(Canvas& canvas, Random& random) {
  const std::array<Colour, 3> tints = {Colour{255, 255, 255}, Colour{170, 200, 255},
                                       Colour{255, 230, 170}};
  for (int i = 0; i < 170; ++i) {
    const int x = static_cast<int>(random.Between(0, kWidth));
    const int y = static_cast<int>(random.Between(0, kHeight));
    const float u = random.Unit();
    // Cubing u makes most stars dim and a few bright: u = 0.5 gives only about 0.34 of the full
    // tint.
    const float brightness = 0.25f + 0.75f * u * u * u;
    const Colour tint = tints[random.Next() % tints.size()];
    canvas.Add(x, y, tint * brightness);
  }
  for (int i = 0; i < 14; ++i) {
    // Four pixels from the edges leave room for the longest arm, which is 3.
    const int x = static_cast<int>(random.Between(4, kWidth - 4));
    const int y = static_cast<int>(random.Between(4, kHeight - 4));
    // Drawn in a statement of its own, because C++ does not fix the order in which function
    // arguments are evaluated. Two calls to random in one argument list could swap their numbers
    // between compilers.
    const int arm = 1 + static_cast<int>(random.Next() % 3);
    DrawSparkle(canvas, x, y, arm, tints[random.Next() % tints.size()] * 0.9f);
  }
}

// A soft round light, added to what is underneath.
void DrawGlow(Canvas& canvas, Point centre, float radius, Colour colour) {
  // At 2.2 radii the light has fallen to exp(-4.84), about 0.008. Even a channel of 160 adds
  // little more than 1 there, so cutting the glow off leaves no visible border.
  const int reach = static_cast<int>(radius * 2.2f);
  for (int y = static_cast<int>(centre.y) - reach; y <= static_cast<int>(centre.y) + reach; ++y) {
    for (int x = static_cast<int>(centre.x) - reach; x <= static_cast<int>(centre.x) + reach; ++x) {
      const float d = ScreenDistance(x + 0.5f - centre.x, y + 0.5f - centre.y) / radius;
      canvas.Add(x, y, colour * std::exp(-d * d));
    }
  }
}

// The gem: a rhombus cut into a table and a ring of facets, lit from the upper left. Facets
// are flat palette colours so that the cut stays crisp.
void DrawDiamond(Canvas& canvas, const PaletteColours& palette, Point centre, float halfWidth,
                 float halfHeight) {
  // Both glows come before the body, which then covers their centre; drawn afterwards they would
  // brighten the facets away from their palette colours.
  DrawGlow(canvas, centre, halfWidth * 2.6f, {16, 50, 110});
  DrawGlow(canvas, centre, halfWidth * 1.4f, {40, 100, 160});

  const Point top{centre.x, centre.y - halfHeight};
  const Point right{centre.x + halfWidth, centre.y};
  const Point bottom{centre.x, centre.y + halfHeight};
  const Point left{centre.x - halfWidth, centre.y};
  // Clockwise from the top, so side i runs from outer[i] to the next corner. The rows of
  // sideColours follow the same order and have to stay in step with it.
  const std::array<Point, 4> outer = {top, right, bottom, left};
  std::array<Point, 4> inner;
  for (std::size_t i = 0; i < 4; ++i) {
    inner[i] = Lerp(centre, outer[i], 0.45f);
  }
  struct Facet {
    std::vector<Point> corners;
    Colour colour;
  };
  // Per side (upper right, lower right, lower left, upper left): the two ring facets from
  // the first corner on, then the table's triangle on that side.
  const std::array<std::array<Colour, 3>, 4> sideColours = {{
      {Colour{182, 235, 255}, Colour{0, 190, 255}, Colour{125, 220, 255}},
      {Colour{0, 65, 255}, Colour{0, 0, 170}, Colour{0, 125, 255}},
      {Colour{0, 125, 255}, Colour{125, 190, 255}, Colour{125, 220, 255}},
      {Colour{255, 255, 255}, Colour{182, 255, 255}, Colour{182, 255, 255}},
  }};
  std::vector<Facet> facets;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t j = (i + 1) % 4;
    const Point outerMid = Lerp(outer[i], outer[j], 0.5f);
    const Point innerMid = Lerp(inner[i], inner[j], 0.5f);
    const std::array<Colour, 3>& colours = sideColours[i];
    // Nearest returns an exact palette entry. The reducer finds it with no error and uses it
    // undithered wherever the facet fully covers a pixel and no sparkle brightens it.
    facets.push_back({{outer[i], outerMid, innerMid, inner[i]}, palette.Nearest(colours[0])});
    facets.push_back({{outerMid, outer[j], inner[j], innerMid}, palette.Nearest(colours[1])});
    facets.push_back({{centre, inner[i], inner[j]}, palette.Nearest(colours[2])});
  }
  const std::vector<Point> shape(outer.begin(), outer.end());
  auto facetAt = [&](Point p) {
    for (const Facet& facet : facets) {
      if (InsideConvex(facet.corners, p)) {
        return facet.colour;
      }
    }
    // Reached for pixels on the rim whose centre lies outside the gem although some of their
    // samples are inside. They still need a colour, and take that of the last facet.
    return facets.back().colour;
  };
  // Soft outer edge, but each pixel takes the one facet under its centre.
  FillSmooth(canvas, static_cast<int>(left.x) - 1, static_cast<int>(top.y) - 1,
             static_cast<int>(right.x) + 1, static_cast<int>(bottom.y) + 1,
             [&](Point p, Colour& c) {
               if (!InsideConvex(shape, p)) {
                 return false;
               }
               c = facetAt({std::floor(p.x) + 0.5f, std::floor(p.y) + 0.5f});
               return true;
             });

  const Colour twinkle{200, 240, 255};
  DrawSparkle(canvas, static_cast<int>(top.x), static_cast<int>(top.y), 9, {255, 255, 255});
  DrawSparkle(canvas, static_cast<int>(left.x), static_cast<int>(left.y), 4, twinkle);
  DrawSparkle(canvas, static_cast<int>(right.x + 10), static_cast<int>(right.y + 16), 3, twinkle);
  DrawSparkle(canvas, static_cast<int>(left.x - 4), static_cast<int>(top.y + 4), 2, twinkle);
}

// The player: a round yellow face with dark eyes and a wide smile.
void DrawFace(Canvas& canvas, Point centre, float radius) {
  DrawGlow(canvas, centre, radius * 1.5f, {50, 36, 0});

  const Ramp skin({{0.f, {255, 255, 200}},
                   {0.3f, {255, 245, 70}},
                   {0.75f, {250, 200, 0}},
                   {1.05f, {225, 130, 0}}});
  // The vertical offset is divided by the aspect because Point is in pixels, while the radius and
  // the features below are in screen units.
  const Point shine{centre.x - radius * 0.35f, centre.y - radius * 0.4f / kPixelAspect};
  const Colour dark{28, 12, 0};
  const Colour rim{90, 40, 0};
  const float eyeX = radius * 0.33f;
  const float eyeY = -radius * 0.22f;
  const float mouthRadius = radius * 0.58f;
  const float mouthHalfThickness = radius * 0.075f;
  const float mouthCentreY = -radius * 0.05f;
  // Angles in radians with y growing downwards, so positive ones lie in the lower half of the
  // face. The arc from about 26 to 154 degrees makes a smile.
  const float mouthFrom = 0.45f;
  const float mouthTo = 3.1415927f - 0.45f;

  // Taking the absolute value of dx tests both eyes at once by mirroring the right half of the
  // face. The eye shine and the cheeks use the same trick.
  auto inEye = [&](float dx, float dy) {
    const float ex = (std::abs(dx) - eyeX) / (radius * 0.12f);
    const float ey = (dy - eyeY) / (radius * 0.21f);
    return ex * ex + ey * ey <= 1.f;
  };
  auto inEyeShine = [&](float dx, float dy) {
    // The added offset moves the shine towards the middle of the face in both eyes, not to the
    // same side in each.
    const float ex = (std::abs(dx) - eyeX + radius * 0.04f) / (radius * 0.045f);
    const float ey = (dy - eyeY + radius * 0.09f) / (radius * 0.06f);
    return ex * ex + ey * ey <= 1.f;
  };
  auto inMouth = [&](float dx, float dy) {
    const float my = dy - mouthCentreY;
    const float angle = std::atan2(my, dx);
    const float d = std::hypot(dx, my);
    if (angle >= mouthFrom && angle <= mouthTo) {
      return std::abs(d - mouthRadius) <= mouthHalfThickness;
    }
    // Outside the arc's angles only the two round end caps count. Their radius is 1.15 times half
    // the line's thickness, so the corners of the mouth are slightly thicker.
    for (float end : {mouthFrom, mouthTo}) {
      const float ex = mouthRadius * std::cos(end);
      const float ey = mouthRadius * std::sin(end);
      if (std::hypot(dx - ex, my - ey) <= mouthHalfThickness * 1.15f) {
        return true;
      }
    }
    return false;
  };
  auto inCheek = [&](float dx, float dy) {
    const float cx = (std::abs(dx) - radius * 0.58f) / (radius * 0.15f);
    const float cy = (dy - radius * 0.2f) / (radius * 0.1f);
    return cx * cx + cy * cy <= 1.f;
  };

  const int reachX = static_cast<int>(radius) + 2;
  const int reachY = static_cast<int>(radius / kPixelAspect) + 2;
  FillSmooth(canvas, static_cast<int>(centre.x) - reachX, static_cast<int>(centre.y) - reachY,
             static_cast<int>(centre.x) + reachX, static_cast<int>(centre.y) + reachY,
             [&](Point p, Colour& c) {
               // dx, dy in screen units (pixel widths), y growing downwards.
               const float dx = p.x - centre.x;
               const float dy = (p.y - centre.y) * kPixelAspect;
               const float d = std::hypot(dx, dy);
               if (d > radius) {
                 return false;
               }
               // The first match wins, so the order matters: the shine lies within the eye and
               // would vanish if inEye were asked first.
               if (d > radius - 1.3f) {
                 c = rim;
               } else if (inEyeShine(dx, dy)) {
                 c = {255, 255, 255};
               } else if (inEye(dx, dy) || inMouth(dx, dy)) {
                 c = dark;
               } else {
                 const float s = ScreenDistance(p.x - shine.x, p.y - shine.y) / radius;
                 // s grows from 0 at the shine to about 1.5 on the far side. Divided by 1.3 that
                 // is about 1.15, past the ramp's last stop at 1.05, so the far edge settles on
                 // the darkest skin colour.
                 c = skin.At(s / 1.3f);
                 if (inCheek(dx, dy)) {
                   c = Mix(c, {255, 110, 90}, 0.45f);
                 }
               }
               return true;
             });
}

// Text comes last because the glows of the face and gem reach far across the picture and would
// otherwise tint the letters.
Canvas PaintScene(const PaletteColours& palette) {
  Canvas canvas;
  Random random(0x61C88647u);
  DrawSky(canvas);
  DrawStars(canvas, random);

  const Point face{86, 116};
  const Point gem{236, 114};
  DrawFace(canvas, face, 32);
  DrawDiamond(canvas, palette, gem, 27, 32);

  const TextStyle title{
      .scale = 4,
      .bold = 2,
      .fill = Ramp({{0.f, {255, 255, 190}},
                    {0.3f, {255, 240, 40}},
                    {0.65f, {255, 150, 0}},
                    {1.f, {235, 40, 0}}}),
      .highlight = {255, 255, 255},
      .outline = {60, 0, 20},
      .shadow = {90, 0, 120},
      .shadowX = 2,
      .shadowY = 3,
  };
  DrawText(canvas, "Glimmerhunter", kWidth / 2, 16, title);

  const TextStyle prompt{
      .scale = 2,
      .bold = 1,
      .fill = Ramp({{0.f, {255, 255, 255}}, {1.f, {120, 220, 255}}}),
      .highlight = {255, 255, 255},
      .outline = {10, 10, 60},
  };
  DrawText(canvas, "Press any key", kWidth / 2, 172, prompt);
  return canvas;
}

// ---------------------------------------------------------------------------------------------
// Reduction to the palette.

// Threshold of an 8 x 8 ordered-dither matrix, in (0, 1).
float DitherThreshold(int x, int y) {
  // The lowest bits of x and y become the highest bits of the value, so neighbouring pixels get
  // thresholds far apart. (0, 0) gives 0, (1, 0) gives 32, (0, 1) gives 48 and (1, 1) gives 16.
  // Only three bits of each coordinate are used, so the pattern repeats every 8 pixels.
  int value = 0;
  for (int bit = 0; bit < 3; ++bit) {
    const int bx = (x >> bit) & 1;
    const int by = (y >> bit) & 1;
    value |= ((bx ^ by) << (2 * (2 - bit) + 1)) | (by << (2 * (2 - bit)));
  }
  // Adding a half keeps the threshold off the multiples of 1/64 that shares are rounded to. A
  // share of k/64 then selects the second colour in exactly k of the 64 cells: none for 0, all for
  // 1.
  return (value + 0.5f) / 64.f;
}

// Keeps a reference to the palette's entries, so the PaletteColours object must outlive the
// reducer.
class PaletteReducer {
public:
  explicit PaletteReducer(const PaletteColours& palette) : entries_(palette.entries()) {}

  std::uint8_t Reduce(Colour wanted, int x, int y) {
    const Mixture& mixture = MixtureFor(wanted);
    return DitherThreshold(x, y) < mixture.share ? mixture.second : mixture.first;
  }

private:
  using Entry = PaletteColours::Entry;
  // Two palette colours and the share of the second that together come closest.
  struct Mixture {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    float share = 0;
  };

  const Mixture& MixtureFor(Colour wanted) {
    const Colour c = Clamped(wanted);
    // The cache key packs the channels, rounded to whole numbers, into 24 bits. Clamping
    // beforehand keeps each within its 8 bits.
    const std::uint32_t key = (static_cast<std::uint32_t>(std::lround(c.r)) << 16) |
                              (static_cast<std::uint32_t>(std::lround(c.g)) << 8) |
                              static_cast<std::uint32_t>(std::lround(c.b));
    auto found = cache_.find(key);
    if (found != cache_.end()) {
      return found->second;
    }
    // The target is rebuilt from the key, not taken from c. All colours that share a key then get
    // the same mixture, whichever of them was seen first.
    const Colour target{static_cast<float>(key >> 16), static_cast<float>((key >> 8) & 255),
                        static_cast<float>(key & 255)};
    // Trying all pairs among the 8 nearest colours means 28 combinations. The palette must have at
    // least 8 distinct colours for the partial sort below.
    constexpr std::size_t kCandidates = 8;
    std::vector<const Entry*> nearest;
    for (const Entry& e : entries_) {
      nearest.push_back(&e);
    }
    std::partial_sort(nearest.begin(), nearest.begin() + kCandidates, nearest.end(),
                      [&](const Entry* a, const Entry* b) {
                        return Difference(a->colour, target) < Difference(b->colour, target);
                      });
    // Starts with the single nearest colour and a share of 0, so a pair is used only if it does
    // strictly better. An exact palette colour has error 0 and stays flat.
    Mixture best{nearest[0]->index, nearest[0]->index, 0};
    float bestError = Difference(nearest[0]->colour, target);
    for (std::size_t i = 0; i < kCandidates; ++i) {
      for (std::size_t j = i + 1; j < kCandidates; ++j) {
        const Colour a = nearest[i]->colour;
        const Colour b = nearest[j]->colour;
        const float span = Difference(a, b);
        if (span <= 0) {
          continue;
        }
        const Colour ab = b - a;
        const Colour at = target - a;
        // Projects the target onto the line from a to b, using the weights of Difference. With a
        // black, b at 100 in each channel and a target of 25 in each, this is 9 * 100 * 25 / 90000
        // = 0.25, a share of 16/64.
        const float along = (2.f * ab.r * at.r + 4.f * ab.g * at.g + 3.f * ab.b * at.b) / span;
        const float share = std::round(std::clamp(along, 0.f, 1.f) * 64.f) / 64.f;
        // Mixing far-apart colours shows as a coarse pattern: weigh it in.
        const float error =
            Difference(Mix(a, b, share), target) + 0.3f * share * (1.f - share) * span;
        // In that example the mixture hits the target exactly, but the penalty is 0.3 * 0.25 *
        // 0.75 * 90000 = 5062.5. It still beats plain black, whose error is 5625. For a target of
        // 20 the penalty of about 4370 exceeds black's 3600, and the area stays flat.
        if (error < bestError) {
          bestError = error;
          best = {nearest[i]->index, nearest[j]->index, share};
        }
      }
    }
    // The returned reference stays valid when the map grows, since unordered_map does not move its
    // elements on a rehash.
    return cache_.emplace(key, best).first->second;
  }

  const std::vector<Entry>& entries_;
  std::unordered_map<std::uint32_t, Mixture> cache_;
};

std::vector<std::uint8_t> ReduceToPalette(const Canvas& canvas, const PaletteColours& palette) {
  // One reducer serves the whole picture, so a colour that occurs again is looked up and not
  // searched for anew.
  PaletteReducer reducer(palette);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      pixels[static_cast<std::size_t>(y) * kWidth + x] = reducer.Reduce(canvas.At(x, y), x, y);
    }
  }
  return pixels;
}

// ---------------------------------------------------------------------------------------------
// Output.

bool WritePicture(const std::string& path, const std::vector<std::uint8_t>& pixels) {
  constexpr std::uint16_t kSegment = 0xA000;
  constexpr std::uint16_t kOffset = 0;
  // The length field has 16 bits. 64000 fits, but a picture of more than 65535 pixels would wrap
  // around.
  const auto length = static_cast<std::uint16_t>(pixels.size());
  // Words are split into bytes with the low one first, whatever the host's byte order: A000h
  // becomes 00 A0 and 64000, or FA00h, becomes 00 FA.
  const std::array<std::uint8_t, 7> header = {
      0xFD,
      static_cast<std::uint8_t>(kSegment & 0xFF),
      static_cast<std::uint8_t>(kSegment >> 8),
      static_cast<std::uint8_t>(kOffset & 0xFF),
      static_cast<std::uint8_t>(kOffset >> 8),
      static_cast<std::uint8_t>(length & 0xFF),
      static_cast<std::uint8_t>(length >> 8),
  };
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header.data()), header.size());
  out.write(reinterpret_cast<const char*>(pixels.data()),
            static_cast<std::streamsize>(pixels.size()));
  // A failed open leaves the stream in a failed state in which writes do nothing, so this one test
  // also covers the opening.
  return static_cast<bool>(out);
}

// The picture as the game window shows it: 640 x 480, binary PPM.
bool WritePreview(const std::string& path, const std::vector<std::uint8_t>& pixels) {
  constexpr int kPreviewWidth = 640;
  constexpr int kPreviewHeight = 480;
  const std::array<Rgb, 256>& palette = DefaultPalette256();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "P6\n" << kPreviewWidth << ' ' << kPreviewHeight << "\n255\n";
  std::vector<char> row(kPreviewWidth * 3);
  for (int y = 0; y < kPreviewHeight; ++y) {
    // Multiplying before dividing keeps the fraction until the end. Output rows 0 to 2 show source
    // row 0, rows 3 and 4 show row 1, and so on, 2 or 3 rows each with an average of 2.4.
    const int sourceY = y * kHeight / kPreviewHeight;
    for (int x = 0; x < kPreviewWidth; ++x) {
      const Rgb c = palette[pixels[static_cast<std::size_t>(sourceY) * kWidth + x / 2]];
      row[x * 3] = static_cast<char>(c.r);
      row[x * 3 + 1] = static_cast<char>(c.g);
      row[x * 3 + 2] = static_cast<char>(c.b);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

} // namespace
} // namespace gh

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The option is accepted only after the output path and with a path of its own. Any other
  // arrangement ends in the usage message and exit code 2.
  const bool withPreview = args.size() == 3 && args[1] == "--preview";
  if (args.size() != 1 && !withPreview) {
    std::cerr << "usage: MakeTitlePicture <output path> [--preview <ppm path>]\n";
    return 2;
  }
  const gh::PaletteColours palette(gh::DefaultPalette256());
  // The same palette object goes to both steps, so the colours the gem picks are found again by
  // the reducer.
  const std::vector<std::uint8_t> pixels = gh::ReduceToPalette(gh::PaintScene(palette), palette);
  if (!gh::WritePicture(args[0], pixels)) {
    std::cerr << "MakeTitlePicture: cannot write " << args[0] << '\n';
    return 1;
  }
  // The picture itself is already on disk here, so a failing preview returns 1 but leaves that
  // file in place.
  if (withPreview && !gh::WritePreview(args[2], pixels)) {
    std::cerr << "MakeTitlePicture: cannot write " << args[2] << '\n';
    return 1;
  }
  return 0;
}
