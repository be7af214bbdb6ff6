#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gh {

// The samples at a volume in percent (0-100, out-of-range values clamped), into out.
void ScaleToVolume(const std::int16_t* samples, std::size_t count, int percent,
                   std::vector<std::int16_t>& out);

} // namespace gh
