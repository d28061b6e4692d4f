#include "net/url_message_impl.h"

#include <algorithm>

namespace gim::detail {

void print_head(output_stream& out, const std::string& start_line, const string_table& headers) {
  std::string text = start_line + "\r\n";
  for_each_header(headers, [&](const char* name, const char* value) {
    text.append(name).append(": ").append(value).append("\r\n");
  });
  text += "\r\n";
  out.write_string(text.c_str());
}

bool has_stray_line_break(const url_message& message) {
  // Counting in the printed form misses no field.
  const std::string text = printable_to_string(message);
  const auto lines = static_cast<std::ptrdiff_t>(message.get_const_headers()->size()) + 2;  // the first and the last
  return std::count(text.begin(), text.end(), '\r') != lines || std::count(text.begin(), text.end(), '\n') != lines;
}

}  // namespace gim::detail
