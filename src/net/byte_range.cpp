#include "net/byte_range.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "foundation/text.h"
#include "net/c_text.h"
#include "net/http_response.h"

namespace gim {
namespace {

/// What a response's body is of its entity.
struct entity_part {
  std::int64_t first;
  /// Where a partial body ends, as it says.
  std::optional<std::int64_t> last;
  /// The length of the entity, when known.
  std::optional<std::int64_t> entity_length;
};

/// Takes a decimal number without a sign from the front of `text`.
std::optional<std::int64_t> take_number(std::string_view& text) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || number < 0) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return number;
}

bool take(std::string_view& text, std::string_view expected) {
  if (text.substr(0, expected.size()) != expected) return false;
  text.remove_prefix(expected.size());
  return true;
}

/// "bytes FIRST-LAST/LENGTH", with "*" for a length that the server does not know.
std::optional<entity_part> parse_content_range(std::string_view text) {
  const auto first = take(text, "bytes ") ? take_number(text) : std::nullopt;
  const auto last = first && take(text, "-") ? take_number(text) : std::nullopt;
  if (!last || *last < *first || !take(text, "/")) return std::nullopt;
  if (text == "*") return entity_part{*first, last, std::nullopt};
  const auto length = take_number(text);
  if (!length || !text.empty() || *last >= *length) return std::nullopt;
  return entity_part{*first, last, length};
}

std::optional<entity_part> entity_part_of(const url_response& response) {
  // A coded body, chunked or compressed, does not hold the entity's bytes where they lie in the entity.
  const std::string coding = to_lower(trim(response.get_header("Transfer-Encoding"), line_space));
  if (!coding.empty() && coding != "identity") return std::nullopt;
  if (response.get_status() == http_status::partial_content) {
    return parse_content_range(to_lower(response.get_header("Content-Range")));
  }
  const auto length = detail::leading_number(response.get_header("Content-Length"));
  return entity_part{0, std::nullopt, length && *length >= 0 ? length : std::nullopt};
}

}  // namespace

std::string byte_range::header_value() const {
  if (offset < 0) return length > 0 ? "bytes=-" + std::to_string(length) : "";
  const bool has_end = length > 0 && length - 1 <= std::numeric_limits<std::int64_t>::max() - offset;
  return "bytes=" + std::to_string(offset) + '-' + (has_end ? std::to_string(offset + (length - 1)) : "");
}

std::optional<body_window> find_range(const url_response& response, const byte_range& range) {
  const int status = response.get_status();
  if (status != http_status::ok && status != http_status::partial_content) return body_window{};
  const auto part = entity_part_of(response);
  if (!part) return std::nullopt;

  std::int64_t wanted_first = range.offset;
  if (range.offset < 0) {
    if (!part->entity_length) return std::nullopt;
    wanted_first = *part->entity_length - std::min(range.length, *part->entity_length);
  }
  if (wanted_first < part->first || (part->last && wanted_first > *part->last)) return std::nullopt;
  const std::int64_t first = wanted_first - part->first;
  if (range.offset < 0 || range.length < 1) return body_window{first};
  return body_window{first, first + std::min(range.length, body_window::body_end - first)};
}

}  // namespace gim

namespace gim {

std::optional<std::int64_t> partial_body_length(const url_response& response) {
  if (response.get_status() != http_status::partial_content) return std::nullopt;
  const auto part = entity_part_of(response);
  if (!part || !part->last) return std::nullopt;
  // From 0 to the largest number is one byte more than a length can hold, and no body comes close to either.
  const std::int64_t beyond_first = *part->last - part->first;
  return beyond_first < std::numeric_limits<std::int64_t>::max() ? beyond_first + 1 : beyond_first;
}

}  // namespace gim
