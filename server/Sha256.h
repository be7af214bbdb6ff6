// SHA-256, the identity of a replay's bytes: two files are one entry only when they are the same.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace gh::server {

// The digest of the bytes in lower-case hexadecimal (64 characters).
std::string Sha256Hex(std::string_view bytes);

} // namespace gh::server
