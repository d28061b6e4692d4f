#include "foundation/text.h"

#include <algorithm>
#include <cstdio>

namespace gim {

std::string format_text(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = format_text_va(format, arguments);
  va_end(arguments);
  return text;
}

std::string format_text_va(const char* format, va_list arguments) {
  constexpr std::size_t max_length = 8190;
  char buffer[max_length + 1];
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  return length < 0 ? std::string() : std::string(buffer, std::min<std::size_t>(length, max_length));
}

std::pair<std::string, std::string> split_pair(const std::string& text, char separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string::npos) return {text, ""};
  return {text.substr(0, at), text.substr(at + 1)};
}

void split_by_char(std::vector<std::string>& pieces, const std::string& text, char separator, int max_parts) {
  if (!text.empty()) split_by_any(pieces, text, std::string(1, separator), max_parts);
}

void split_by_any(std::vector<std::string>& pieces, const std::string& text, const std::string& separators,
                  int max_parts) {
  std::size_t start = 0;
  for (int part = 1; part != max_parts; ++part) {
    const std::size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) break;
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  pieces.push_back(text.substr(start));
}

std::string trim(std::string_view text, std::string_view characters) {
  const std::size_t first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(characters) - first + 1));
}

std::string to_lower(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

bool is_decimal_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace gim
