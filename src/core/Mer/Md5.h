#pragma once
// MD5 of a byte string. An M-ER scale checks a received file against a 16-byte digest the
// sender announces before the data; no library the program is built with (Linux and the
// MinGW-w64 cross-build alike) offers MD5, so the few lines of RFC 1321 live here.

#include <array>
#include <cstdint>
#include <span>

namespace Plumeria {

std::array<std::uint8_t, 16> Md5(std::span<const std::uint8_t> Data);

} // namespace Plumeria
