#include "net/http_message_parser.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace gim {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view line_end = "\r\n";
constexpr char blanks[] = " \t";
/// The only white space around a field's value: a reader that takes others too, such as a vertical tab, reads a
/// length that a strict one refuses.
constexpr char field_space[] = " \t";
constexpr int start_line_pieces = 3;

/// Takes the first line off `rest`. Nothing when it has no end, or holds a byte that readers would differ on: a lone
/// CR or LF ends the line for some, and a NUL would cut the stored text short.
std::optional<std::string> take_line(std::string_view& rest) {
  const std::size_t end = rest.find_first_of("\r\n\0"sv);
  if (end == std::string_view::npos || rest.substr(end, line_end.size()) != line_end) return std::nullopt;
  std::string line(rest.substr(0, end));
  rest.remove_prefix(end + line_end.size());
  return line;
}

constexpr std::size_t status_code_digits = 3;

/// Whether a body follows, or another head, hangs on the status: readers that took a sign, other white space, more
/// digits or what follows them would each find another end of the answer.
bool is_status_code(std::string_view text) { return text.size() == status_code_digits && is_decimal_digits(text); }

/// The bytes besides letters and digits that a token may hold.
constexpr std::string_view token_marks = "!#$%&'*+-.^_`|~";

}  // namespace

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           token_marks.find(c) != std::string_view::npos;
  });
}

bool http_message_parser::parse_header_block(const char* block, int size) {
  std::string_view rest(block, size);
  const auto start_line = take_line(rest);
  if (!start_line || parse_start_line(*start_line) < 0) return false;
  while (const auto line = take_line(rest)) {
    if (line->empty()) return true;
    if (!parse_header_line(*line)) return false;
  }
  return false;
}

bool http_message_parser::parse_header_line(const std::string& line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) {
    if (!keeps_fields_as_sent()) return false;
    get_message()->set_header("", line.c_str());  // no reader takes a field without a name for one it knows
    return true;
  }
  const std::string name = line.substr(0, colon);
  const std::string field = keeps_fields_as_sent() ? name : name.substr(0, name.find_last_not_of(field_space) + 1);
  // A line that starts with white space continues the field before it for a reader that unfolds it, and a name with a
  // byte that no token has is one that readers tidy or drop in different ways: neither may name a field, such as the
  // length, of its own.
  if (!keeps_fields_as_sent() && !is_token(field)) return false;
  std::string field_value = trim(line.substr(colon + 1), field_space);
  // Two readers that each took another of the lengths would cut the stream in different places.
  const string_table& headers = *get_message()->get_const_headers();
  if (to_lower(field) == "content-length" && headers.contains(field.c_str()) &&
      field_value != headers.get(field.c_str(), "")) {
    field_value = headers.get(field.c_str(), "") + std::string(", ") + field_value;
  }
  get_message()->set_header(field.c_str(), field_value.c_str());
  return true;
}

int http_message_parser::parse_protocol(const std::string& token) {
  std::vector<std::string> pieces;
  split_by_char(pieces, token, '/');
  if (pieces.size() != 2) return bad_protocol;
  get_message()->set_protocol(pieces[0].c_str());
  get_message()->set_version(pieces[1].c_str());
  return accepted;
}

int http_request_parser::parse_start_line(const std::string& line) {
  std::vector<std::string> pieces;
  split_by_any(pieces, line, blanks);
  if (pieces.size() != start_line_pieces) return bad_request_line;
  if (const int result = parse_protocol(pieces[2]); result < 0) return result;
  request_->set_method(pieces[0].c_str());
  request_->set_target(pieces[1].c_str());
  return accepted;
}

int http_response_parser::parse_start_line(const std::string& line) {
  std::vector<std::string> pieces;
  split_by_any(pieces, line, blanks, start_line_pieces);
  if (pieces.size() != start_line_pieces) return bad_status_line;
  if (const int result = parse_protocol(pieces[0]); result < 0) return result;
  if (!is_status_code(pieces[1])) return bad_status_code;
  response_->set_status(std::stoi(pieces[1]));
  response_->set_reason(pieces[2].c_str());
  return accepted;
}

}  // namespace gim
