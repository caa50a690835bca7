#pragma once
// SipHash-1-3 (one compression round per block, three finalisation
// rounds): a fast keyed digest, used with the all-zero key as a content
// fingerprint that stays the same from run to run.

#include <array>
#include <cstdint>
#include <string_view>

namespace talvex {

// Fed in pieces; the digest is the same however the bytes are split.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(std::string_view bytes);
  void write_u8(std::uint8_t byte);
  void write_u64_le(std::uint64_t value);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t block);

  std::array<std::uint64_t, 4> v_{};
  std::uint64_t tail_ = 0;     // bytes not yet forming a whole block, little-endian
  std::size_t tail_size_ = 0;  // 0 to 7
  std::uint64_t length_ = 0;   // bytes fed so far
};

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace talvex
