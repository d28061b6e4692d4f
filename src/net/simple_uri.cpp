/*
 * Splits a text into the pieces of a uri and puts them together again. `parse` empties the object,
 * then takes the scheme and authority from the front, cuts the fragment off the rest, and divides
 * what remains into path and query, whose items fill `parameters_`. A false result leaves behind
 * the pieces found up to that point. `print` works from the pieces, so changes made to the
 * parameters alone do not show in it.
 */
#include "net/simple_uri.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/socket_address.h"
#include "foundation/text.h"
#include "net/c_text.h"

namespace gim {
namespace {

constexpr std::size_t npos = std::string::npos;
constexpr std::string_view scheme_separator = "://";

bool is_letter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

/// Where the scheme ends, or npos when the text has none.
std::size_t find_scheme_end(const std::string& text) {
  const std::size_t end = text.find(scheme_separator);
  return end != npos && std::all_of(text.data(), text.data() + end, is_letter) ? end : npos;
}

/// The byte that the two hexadecimal digits at the start of `text` stand for.
std::optional<char> leading_hex_byte(std::string_view text) {
  const std::string_view digits = text.substr(0, 2);
  unsigned char byte = 0;
  const char* end = std::from_chars(digits.data(), digits.data() + digits.size(), byte, 16).ptr;
  // Both characters must be digits: "4G" stops after one, and a text cut short after '%' has too
  // few.
  if (end - digits.data() != 2) return std::nullopt;
  return static_cast<char>(byte);
}

std::string decode_value(std::string_view raw) {
  std::string value;
  for (std::size_t at = 0; at < raw.size(); ++at) {
    if (raw[at] != '%') {
      value += raw[at] == '+' ? ' ' : raw[at];
    } else if (const auto byte = leading_hex_byte(raw.substr(at + 1))) {
      value += *byte;
      // The loop's own step passes the '%', this one the two digits: "a%20b+c" gives "a b c".
      at += 2;
    }
  }
  return value;
}

}  // namespace

int default_port_of(std::string_view scheme) {
  for (const auto& entry : uri_default_ports) {
    if (entry.scheme == scheme) return entry.port;
  }
  return 0;
}

// "/a/b" gives "/a" and "b". A slash at the front is kept as the directory, so "/b" gives "/" and
// "b", while a bare "b" has an empty one.
std::pair<std::string, std::string> detail::split_last_slash(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == npos) return {"", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

void simple_uri::clear() {
  pieces_ = {};
  // Emptied in place, not replaced, so whoever holds the parameter object sees the change.
  parameters_->clear();
}

bool simple_uri::parse(const char* text) {
  const std::string whole = detail::or_empty(text);  // copied first: it may be one of our own pieces
  clear();
  if (!text) return false;
  pieces_.text = whole;

  std::size_t path_start = 0;
  if (const std::size_t scheme_end = find_scheme_end(whole); scheme_end != npos) {
    pieces_.scheme = whole.substr(0, scheme_end);
    const std::size_t authority_start = scheme_end + scheme_separator.size();
    path_start = whole.find_first_of("/?#", authority_start);
    // Without a path, `path_start` is npos, and the count, still larger than what is left, takes
    // everything to the end.
    if (!parse_authority(whole.substr(authority_start, path_start - authority_start))) return false;
  }
  parse_path_part(whole, path_start);
  return true;
}

bool simple_uri::parse_authority(const std::string& authority) {
  if (authority.empty()) return true;
  const std::size_t colon = authority.find(':');
  pieces_.host = authority.substr(0, colon);
  const auto port = colon == npos ? default_port_of(pieces_.scheme) : detail::leading_number(&authority[colon + 1]);
  if (!port || !is_port_number(*port)) return false;
  pieces_.port = static_cast<int>(*port);
  return true;
}

// "/a/b?x=1#top" gives the fragment "top" and an `end` of 8, then the path "/a/b", the query "x=1"
// and the file name "b".
void simple_uri::parse_path_part(const std::string& text, std::size_t start) {
  if (start == npos) return;
  const std::size_t question_mark = text.find('?', start);
  const std::size_t end = parse_fragment(text, question_mark == npos ? start : question_mark);
  const auto [path, query] = split_pair(text.substr(start, end - start), '?');
  parse_query(query);
  pieces_.path = path;
  // A question mark with nothing after it is dropped: "/a?" becomes "/a".
  pieces_.path_and_query = query.empty() ? path : path + '?' + query;
  pieces_.file_name = detail::split_last_slash(path).second;
}

std::size_t simple_uri::parse_fragment(const std::string& text, std::size_t start) {
  const std::size_t hash = text.find('#', start);
  // The end of the text serves as the limit when there is no fragment, so the caller can subtract
  // either way.
  if (hash == npos) return text.size();
  pieces_.fragment = text.substr(hash + 1);
  return hash;
}

void simple_uri::parse_query(const std::string& query) {
  pieces_.query = query;
  std::vector<std::string> items;
  split_by_char(items, query, '&');
  for (const std::string& item : items) {
    const auto [name, raw_value] = split_pair(item, '=');
    // Decoded only after the splitting, so an escaped '&' or '=' in a value does not divide it.
    if (!name.empty()) parameters_->set(name.c_str(), decode_value(raw_value).c_str());
  }
}

uri* simple_uri::clone() const {
  auto copy = std::make_unique<simple_uri>();
  copy->pieces_ = pieces_;
  // Sharing the object instead would let a `parse` of either uri empty the parameters of both.
  copy->parameters_ = parameters_->clone();
  return copy.release();
}

void simple_uri::print(output_stream& out) const {
  std::string text;
  if (!pieces_.host.empty()) {
    if (!pieces_.scheme.empty()) text.append(pieces_.scheme).append(scheme_separator);
    text += pieces_.host;
    // A port that came from the scheme's default is written too, since `pieces_` does not record
    // where it came from.
    if (pieces_.port > 0) text += ':' + std::to_string(pieces_.port);
  }
  text += pieces_.path_and_query;
  if (!pieces_.fragment.empty()) text += '#' + pieces_.fragment;
  out.write_string(text.c_str());
}

}  // namespace gim
