#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace gim {

/// A 128-bit key: the first eight key bytes in little-endian order, then the next eight.
using siphash_key = std::array<std::uint64_t, 2>;

/// SipHash-2-4 of `size` bytes: a keyed hash whose results no one can foretell or forge without the key. Short inputs
/// are its purpose. Safe from any thread.
std::uint64_t siphash_2_4(const siphash_key& key, const void* data, std::size_t size);

}  // namespace gim
