// Draws the program's icon from code, in the look of the title picture: the smiling face and
// a diamond on the night sky, in a rounded square. Writes it as PNG files in the hicolor icon
// theme's sizes, and the window's icon as a C++ source for the program to build in.
//
// Usage: MakeIcons <icon theme folder> <window icon source>
// The PNG files go to <icon theme folder>/<N>x<N>/apps/glimmerhunter.png.
// SPDX-License-Identifier: MIT

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <png.h>

namespace {

constexpr std::array kThemeSizes = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int kWindowIconSize = 64;
// Samples per pixel along each axis: the shapes' edges are smoothed over 8 x 8 samples.
constexpr int kSamples = 8;

struct Colour {
  float r = 0, g = 0, b = 0, a = 0;
};

Colour Mix(Colour from, Colour to, float t) {
  t = std::clamp(t, 0.f, 1.f);
  return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
          from.a + (to.a - from.a) * t};
}

// Paints colour over what lies below it, by its alpha.
Colour Over(Colour below, Colour colour) {
  return Mix(below, Colour{colour.r, colour.g, colour.b, 1.f}, colour.a);
}

Colour Rgb(int rgb) {
  return {static_cast<float>((rgb >> 16) & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
          static_cast<float>(rgb & 0xFF), 1.f};
}

float Square(float v) {
  return v * v;
}

// Where a point of the icon is, 0-1 across and down, and what colour it has there.
// Every shape is a plain inside test; the supersampling gives the edges their softness.
Colour IconAt(float x, float y) {
  Colour colour{0, 0, 0, 0};

  // The rounded square of night sky, lighter towards the bottom as on the title.
  constexpr float kInset = 0.03f, kCorner = 0.2f;
  const float qx = std::max(std::abs(x - 0.5f) - (0.5f - kInset - kCorner), 0.f);
  const float qy = std::max(std::abs(y - 0.5f) - (0.5f - kInset - kCorner), 0.f);
  if (Square(qx) + Square(qy) > Square(kCorner)) {
    return colour;
  }
  colour = Mix(Rgb(0x120C36), Rgb(0x3A2066), y);
  // A glow around the diamond.
  const float glow = std::sqrt(Square(x - 0.74f) + Square(y - 0.28f));
  colour = Over(colour, Colour{70, 110, 230, std::max(0.f, 0.45f - glow) * 1.3f});
  // Two stars.
  for (auto [sx, sy] : {std::pair{0.2f, 0.2f}, std::pair{0.86f, 0.72f}}) {
    if (std::abs(x - sx) + std::abs(y - sy) < 0.035f) {
      colour = Over(colour, Rgb(0xE8E8FF));
    }
  }

  // The face: a golden disc, lit from the upper left, with a dark rim.
  constexpr float kFaceX = 0.42f, kFaceY = 0.6f, kFaceR = 0.31f;
  const float face = std::sqrt(Square(x - kFaceX) + Square(y - kFaceY));
  if (face <= kFaceR) {
    const float light = std::sqrt(Square(x - (kFaceX - 0.1f)) + Square(y - (kFaceY - 0.12f)));
    colour = Mix(Rgb(0xFFF07A), Rgb(0xF29A10), light / (kFaceR * 1.25f));
    if (face > kFaceR - 0.025f) {
      colour = Rgb(0x6A3A00);
    }
    // The eyes: upright ovals.
    for (float ex : {kFaceX - 0.1f, kFaceX + 0.1f}) {
      if (Square((x - ex) / 0.04f) + Square((y - (kFaceY - 0.08f)) / 0.075f) <= 1.f) {
        colour = Rgb(0x2A1400);
      }
    }
    // The smile: a band along the lower part of a circle below the eyes.
    const float mouth = std::sqrt(Square(x - kFaceX) + Square(y - (kFaceY - 0.02f)));
    if (y > kFaceY + 0.03f && mouth > 0.15f && mouth < 0.205f) {
      colour = Rgb(0x2A1400);
    }
  }

  // The diamond: a tall rhombus with a light left face and a deep right one.
  constexpr float kGemX = 0.74f, kGemY = 0.28f, kGemW = 0.15f, kGemH = 0.2f;
  const float gem = std::abs(x - kGemX) / kGemW + std::abs(y - kGemY) / kGemH;
  if (gem <= 1.f) {
    const bool left = x < kGemX;
    const bool top = y < kGemY;
    colour = left ? (top ? Rgb(0xE6F6FF) : Rgb(0x7FC4FF)) : (top ? Rgb(0x9AD2FF) : Rgb(0x2A5FD8));
    if (gem > 0.86f) {
      colour = Rgb(0x0E2A80);
    }
  }
  return colour;
}

// The two smallest sizes are drawn pixel by pixel, for their size: a downscale of the large
// drawing blurs the eyes, the smile and the diamond's facets away. One letter a pixel:
// '.' clear, N and n the night sky, S a star, R the face's rim, Y and y its gold, E the eyes
// and the smile, W the light (on the face and the diamond), B and D the diamond's other faces
// and K its edge.
// clang-format off
constexpr std::array<const char*, 16> kIcon16 = {
    "..NNNNNNNNNNNN..",
    ".NNNNNNNNNNNKNN.",
    "NNSNNNNNNNNKWKNN",
    "NNNNNNNNNNKWBDKN",
    "NNNNNNNNNKWWBDDK",
    "NNNNNRRRNNKBDDKN",
    "NNNRRYYYRRNKDKNN",
    "NNRYWYYYYYRNKNNN",
    "NRYYEYYYEYyRNNNN",
    "NRYYEYYYEYyRNNNN",
    "NRYYYYYYYYyRNNNN",
    "NRYEYYYYYEyRNNSN",
    "NRyYEEEEEyyRNNNN",
    ".NRyyyyyyyRNnnn.",
    "..nRRyyyRRnnnn..",
    "...nnRRRnnnnn...",
};
constexpr std::array<const char*, 22> kIcon22 = {
    "...NNNNNNNNNNNNNNNN...",
    "..NNNNNNNNNNNNNNNNNN..",
    ".NNNNNNNNNNNNNNKNNNNN.",
    "NNNSNNNNNNNNNNKWKNNNNN",
    "NNNNNNNNNNNNNKWWBKNNNN",
    "NNNNNNNNNNNNKWWWBDKNNN",
    "NNNNNNNNNNNKWWWBBDDKNN",
    "NNNNNNRRRRNNKBBBDDKNNN",
    "NNNNRRYYYYRRNKBDDKNNNN",
    "NNNRYYWWYYYYRNKDKNNNNN",
    "NNRYYWYYYYYYyRNKNNNNNN",
    "NNRYYYEYYYEYyRNNNNNNNN",
    "NRYYYYEYYYEYYyRNNNNNNN",
    "NRYYYYEYYYEYYyRNNNNSNN",
    "NRYYYYYYYYYYYyRNNNNNNN",
    "NRYYEYYYYYYEYyRNNNNNNN",
    "NRyYYEYYYYEYyyRnnnnnnN",
    ".NRyYYEEEEEYyyRnnnnnn.",
    "..NRyyyyyyyyyRnnnnnn..",
    "...nRRyyyyyyRRnnnnn...",
    "....nnRRRRRRnnnnnnn...",
    ".....nnnnnnnnnnnnn....",
};
// clang-format on

std::uint32_t PixelColour(char letter) {
  switch (letter) {
  case 'N': return 0x1A1244;
  case 'n': return 0x30205E;
  case 'S': return 0xE8E8FF;
  case 'R': return 0x6A3A00;
  case 'Y': return 0xFFE25A;
  case 'y': return 0xF29A10;
  case 'W': return 0xE6F6FF;
  case 'E': return 0x2A1400;
  case 'B': return 0x7FC4FF;
  case 'D': return 0x2A5FD8;
  case 'K': return 0x0E2A80;
  default: return 0xFF000000; // clear
  }
}

template <std::size_t N>
std::vector<std::uint8_t> FromPixels(const std::array<const char*, N>& rows) {
  std::vector<std::uint8_t> rgba;
  for (const char* row : rows) {
    for (std::size_t x = 0; x < N; ++x) {
      const std::uint32_t colour = PixelColour(row[x]);
      const bool clear = colour == 0xFF000000;
      rgba.push_back(clear ? 0 : static_cast<std::uint8_t>(colour >> 16));
      rgba.push_back(clear ? 0 : static_cast<std::uint8_t>(colour >> 8));
      rgba.push_back(clear ? 0 : static_cast<std::uint8_t>(colour));
      rgba.push_back(clear ? 0 : 255);
    }
  }
  return rgba;
}

// The icon at size x size pixels, 4 bytes each: red, green, blue, alpha.
std::vector<std::uint8_t> DrawIcon(int size) {
  if (size == 16) {
    return FromPixels(kIcon16);
  }
  if (size == 22) {
    return FromPixels(kIcon22);
  }
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      float r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Colour c = IconAt((px + (sx + 0.5f) / kSamples) / static_cast<float>(size),
                                  (py + (sy + 0.5f) / kSamples) / static_cast<float>(size));
          // Colours are summed by their coverage, so that the edge keeps its colour.
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      }
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
      const float count = kSamples * kSamples;
      out[0] = static_cast<std::uint8_t>(a > 0 ? std::lround(r / a) : 0);
      out[1] = static_cast<std::uint8_t>(a > 0 ? std::lround(g / a) : 0);
      out[2] = static_cast<std::uint8_t>(a > 0 ? std::lround(b / a) : 0);
      out[3] = static_cast<std::uint8_t>(std::lround(255.f * a / count));
    }
  }
  return rgba;
}

bool WritePng(const std::filesystem::path& path, int size, const std::vector<std::uint8_t>& rgba) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) {
      png_write_row(png, &rgba[static_cast<std::size_t>(y) * size * 4]);
    }
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && written;
}

bool WriteWindowIconSource(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> rgba = DrawIcon(kWindowIconSize);
  std::ofstream out(path);
  out << "// Generated by tools/MakeIcons; do not edit.\n"
         "#include \"app/WindowIcon.h\"\n\n"
         "namespace gh {\n\n"
         "const int kWindowIconSize = "
      << kWindowIconSize
      << ";\n\n"
         "// clang-format off\n"
         "const std::uint8_t kWindowIconPixels[] = {\n";
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    out << static_cast<int>(rgba[i]) << (i % 32 == 31 ? ",\n" : ",");
  }
  out << "};\n// clang-format on\n\n} // namespace gh\n";
  return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: MakeIcons <icon theme folder> <window icon source>\n";
    return 2;
  }
  const std::filesystem::path theme = argv[1];
  for (int size : kThemeSizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path folder = theme / name / "apps";
    std::filesystem::create_directories(folder);
    if (!WritePng(folder / "glimmerhunter.png", size, DrawIcon(size))) {
      std::cerr << "MakeIcons: cannot write " << (folder / "glimmerhunter.png") << "\n";
      return 1;
    }
  }
  if (!WriteWindowIconSource(argv[2])) {
    std::cerr << "MakeIcons: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
