#pragma once
// SHA-256 and Base64, for the script hash the asset table carries.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvex::embed {

std::array<std::uint8_t, 32> sha256(std::string_view data);
std::string base64(std::string_view bytes);
// 'sha256-<Base64 of the digest>', quotes included: a CSP hash source.
std::string csp_hash(std::string_view script);

}  // namespace talvex::embed
