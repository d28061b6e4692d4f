#include "net/http_persistence.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "net/c_text.h"
#include "net/http_message_parser.h"
#include "net/http_response.h"
#include "net/url_message_impl.h"

namespace gim {

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  std::uint64_t length = 0;
  if (!is_decimal_digits(text) || std::from_chars(text.data(), text.data() + text.size(), length).ec != std::errc()) {
    return std::nullopt;
  }
  return length;
}

std::uint64_t declared_body_length(const url_request& request) {
  if (request.get_const_headers()->contains("Transfer-Encoding")) return endless_body;
  return parse_content_length(request.get_const_headers()->get("Content-Length", "0")).value_or(endless_body);
}

bool frames_body_soundly(const url_request& request) {
  bool names_are_sound = true;
  detail::for_each_header(*request.get_const_headers(), [&](const char* name, const char* /*value*/) {
    names_are_sound = names_are_sound && is_token(name);
  });
  const string_table& headers = *request.get_const_headers();
  return names_are_sound && (headers.contains("Transfer-Encoding") || !headers.contains("Content-Length") ||
                             declared_body_length(request) != endless_body);
}

bool has_body(const char* method, int status) {
  return std::string_view(method) != "HEAD" && status != http_status::no_content && status != http_status::not_modified;
}

bool has_body(const url_request& request, const url_response& response) {
  return has_body(request.get_method(), response.get_status());
}

bool has_framed_body(const url_request& request, const url_response& response, bool chunked) {
  const auto length = detail::leading_number(response.get_header("Content-Length"));
  return chunked || !has_body(request, response) || (length && *length >= 0);
}

bool has_connection_option(const url_message& message, const char* option) {
  std::vector<std::string> options;
  split_by_char(options, to_lower(message.get_header("Connection")), ',');
  for (const std::string& each : options) {
    if (trim(each, line_space) == option) return true;
  }
  return false;
}

bool is_http_1_1_or_later(const url_message& message) {
  const auto [major, minor] = split_pair(message.get_version(), '.');
  const auto major_number = detail::leading_number(major.c_str()).value_or(0);
  return major_number > 1 || (major_number == 1 && detail::leading_number(minor.c_str()).value_or(0) >= 1);
}

bool keeps_connection(const url_message& message) {
  if (has_connection_option(message, "close")) return false;
  return is_http_1_1_or_later(message) || has_connection_option(message, "keep-alive");
}

}  // namespace gim
