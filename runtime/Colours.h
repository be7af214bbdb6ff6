// The standard colour numbers of the 16-colour mode that the game prints in.
// SPDX-License-Identifier: MIT
#pragma once

namespace gh {

// The standard colour numbers of the 16-colour mode that the game prints in.
namespace colour {
inline constexpr int kBlack = 0;
inline constexpr int kGreen = 2;
inline constexpr int kRed = 4;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightRed = 12;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;
} // namespace colour

} // namespace gh
