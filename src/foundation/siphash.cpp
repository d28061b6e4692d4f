#include "foundation/siphash.h"

namespace gim {
namespace {

constexpr int compression_rounds = 2;
constexpr int finalization_rounds = 4;
constexpr std::size_t word_size = 8;

constexpr std::uint64_t rotate_left(std::uint64_t value, int bits) { return value << bits | value >> (64 - bits); }

class sip_state {
 public:
  explicit sip_state(const siphash_key& key)
      : v0_(key[0] ^ 0x736f'6d65'7073'6575),
        v1_(key[1] ^ 0x646f'7261'6e64'6f6d),
        v2_(key[0] ^ 0x6c79'6765'6e65'7261),
        v3_(key[1] ^ 0x7465'6462'7974'6573) {}

  void absorb(std::uint64_t word) {
    v3_ ^= word;
    rounds(compression_rounds);
    v0_ ^= word;
  }

  std::uint64_t finish() {
    v2_ ^= 0xFF;
    rounds(finalization_rounds);
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void rounds(int count) {
    for (int round = 0; round < count; ++round) {
      v0_ += v1_;
      v1_ = rotate_left(v1_, 13) ^ v0_;
      v0_ = rotate_left(v0_, 32);
      v2_ += v3_;
      v3_ = rotate_left(v3_, 16) ^ v2_;
      v0_ += v3_;
      v3_ = rotate_left(v3_, 21) ^ v0_;
      v2_ += v1_;
      v1_ = rotate_left(v1_, 17) ^ v2_;
      v2_ = rotate_left(v2_, 32);
    }
  }

  std::uint64_t v0_, v1_, v2_, v3_;
};

/// Up to eight bytes as a little-endian word.
std::uint64_t little_endian_word(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

}  // namespace

std::uint64_t siphash_2_4(const siphash_key& key, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  sip_state state(key);
  const std::size_t whole_words = size / word_size;
  for (std::size_t i = 0; i < whole_words; ++i) state.absorb(little_endian_word(bytes + i * word_size, word_size));
  // The last word carries the length's low byte on top of the bytes that are left.
  const std::size_t left = size % word_size;
  state.absorb(little_endian_word(bytes + whole_words * word_size, left) | std::uint64_t{size & 0xFF} << 56);
  return state.finish();
}

}  // namespace gim
