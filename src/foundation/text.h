#pragma once

#include <cstdarg>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace gim {

/// printf into a string, cut at 8190 characters; empty on a format error.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_text_va(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

template <class... T>
struct value_list {
  std::tuple<const T&...> items;
};

/// `out << values(a, b, c)` writes "(a,b,c)". The result refers to its arguments: use it within the statement.
template <class... T>
value_list<T...> values(const T&... items) {
  return {{items...}};
}

template <class... T>
std::ostream& operator<<(std::ostream& out, const value_list<T...>& list) {
  const char* separator = "";
  out << '(';
  std::apply([&](const T&... item) { ((out << std::exchange(separator, ",") << item), ...); }, list.items);
  return out << ')';
}

inline std::ostream& print_int_pair(std::ostream& out, std::int32_t a, std::int32_t b) { return out << values(a, b); }

inline std::ostream& print_int_long_pair(std::ostream& out, std::int32_t a, std::int64_t b) {
  return out << values(a, b);
}

/// What stands before and after the first separator; without one, the whole text and nothing.
std::pair<std::string, std::string> split_pair(const std::string& text, char separator);

/// Appends the pieces between separators, empty ones too. With `max_parts` above 0, the last piece is the uncut rest.
/// An empty text has no pieces.
void split_by_char(std::vector<std::string>& pieces, const std::string& text, char separator, int max_parts = 0);
/// The same at any of several separators, except that an empty text is one empty piece.
void split_by_any(std::vector<std::string>& pieces, const std::string& text, const std::string& separators,
                  int max_parts = 0);

inline constexpr char line_space[] = " \t\r\n";
inline constexpr char white_space[] = " \t\r\n\v\f";

/// The text without any of `characters` at either end.
std::string trim(std::string_view text, std::string_view characters);
/// Whether `text` is one or more of the digits 0 to 9 and nothing else: no sign, no white space, no other byte.
bool is_decimal_digits(std::string_view text);
/// Lowers A to Z only: keys and keywords must not change meaning with the host's locale.
std::string to_lower(std::string text);

}  // namespace gim
