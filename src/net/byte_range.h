#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "net/url_message.h"

namespace gim {

/// The part of an entity that a download asks for: `length` bytes from `offset` on, or with a negative offset the last
/// `length`. A length below 1 means up to the end.
struct byte_range {
  std::int64_t offset;
  std::int64_t length;

  /// The value of a "Range" header; empty when the range is the whole entity.
  std::string header_value() const;
};

/// Where the bytes that a range asks for lie in the body of a response: from `first` to just before `end`.
struct body_window {
  static constexpr std::int64_t body_end = std::numeric_limits<std::int64_t>::max();

  std::int64_t first = 0;
  std::int64_t end = body_end;
};

/// For a partial response, what its "Content-Range" says; for a 200, the whole entity, which a server that ignores
/// ranges sends. Empty when the response does not say where its body lies, or when its body starts after the first
/// wanted byte or ends before it.
/// Responses with any other status are not the entity, and their body is taken whole.
std::optional<body_window> find_range(const url_response& response, const byte_range& range);

/// How long the body of a partial response is, as its "Content-Range" says; empty for any other response.
std::optional<std::int64_t> partial_body_length(const url_response& response);

}  // namespace gim
