#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>

// For the plain character strings that the toolkit's interfaces deal in.

namespace gim::detail {

inline const char* or_empty(const char* text) { return text ? text : ""; }

/// The decimal number that a text starts with, after white space and with an optional sign. One that does not fit
/// comes out as the nearest that does.
inline std::optional<std::int64_t> leading_number(const char* text) {
  char* end = nullptr;
  const std::int64_t number = std::strtoll(text, &end, 10);
  if (end == text) return std::nullopt;
  return number;
}

}  // namespace gim::detail
