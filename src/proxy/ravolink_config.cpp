#include "proxy/ravolink_config.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/stdfile.h"
#include "foundation/text.h"

namespace {

using gim::data_parser;
using number_parser = data_parser::lexical_item_parser<int>;
using milliseconds_parser = data_parser::milliseconds_item_parser;
using port_parser = data_parser::port_item_parser;

struct switch_pair {
  const char* on;
  const char* off;
  bool ravolink_settings::*field;
};

constexpr switch_pair switch_pairs[] = {
    {"--daemon", "--nodaemon", &ravolink_settings::daemon},
    {"--async_mode", "--sync_mode", &ravolink_settings::async_mode},
    {"--enable_udt", "--disable_udt", &ravolink_settings::enable_udt},
    {"--enable_blacklist", "--disable_blacklist", &ravolink_settings::enable_blacklist},
};

bool is_switch(const std::string& token) {
  for (const auto& pair : switch_pairs) {
    if (token == pair.on || token == pair.off) return true;
  }
  return false;
}

std::string refused_value(const std::string& name, const std::string& value, const data_parser::data_item_parser& as) {
  return name + " \"" + value + "\" is not " + as.expected();
}

/// What many editors on Windows put before the first line of a file in UTF-8; no key begins with it.
constexpr char byte_order_mark[] = "\xEF\xBB\xBF";

/// No file there is the same as an empty one; any other failure to open it is not.
bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

std::string unreadable(const char* path) {
  return gim::format_text("%s cannot be read: %s", path, std::strerror(errno));
}

}  // namespace

ravolink_config::ravolink_config() : key_table_(new data_parser, data_parser::destroy) {
  data_parser& keys = *key_table_;
  keys.add_item("tcp_port", new port_parser(&tcp_port));
  keys.add_item("udt_port", new port_parser(&udt_port));
  keys.add_item("read_buffer_size", new number_parser(&read_buffer_size));
  keys.add_item("udt_connect_time_limit", new milliseconds_parser(&udt_connect_time_limit));
  keys.add_item("max_udt_connect_time_limit", new milliseconds_parser(&max_udt_connect_time_limit));
  keys.add_item("udt_flow_check_time", new milliseconds_parser(&udt_flow_check_time));
  keys.add_item("lowest_udt_flow", new data_parser::numeric_units_item_parser<int>(&lowest_udt_flow));
  keys.add_item("enable_udt", new data_parser::switch_parser(&enable_udt));
  keys.add_item("next_proxy_address", new data_parser::address_item_parser(&next_proxy_address));
  keys.add_item("log_to_file", new data_parser::switch_parser(&log_to_file));
  keys.add_item("daemon", new data_parser::switch_parser(&daemon));
  keys.add_item("base_directory", new data_parser::string_item_parser(&base_directory));
  keys.add_item("async_mode", new data_parser::switch_parser(&async_mode));
  keys.add_item("enable_blacklist", new data_parser::switch_parser(&enable_blacklist));
  keys.add_item("receive_buffer_size", new number_parser(&receive_buffer_size));
  keys.add_item("watchdog_port", new port_parser(&watchdog_port));
  keys.add_item("watchdog_interval", new milliseconds_parser(&watchdog_interval));

  option_table_.add_item("--log_name", new data_parser::string_item_parser(&log_name));
  option_table_.add_item("--tcp_port", new port_parser(&tcp_port));
  option_table_.add_item("--udt_port", new port_parser(&udt_port));
  option_table_.add_item("--next_proxy_address", new data_parser::address_item_parser(&next_proxy_address));
}

bool ravolink_config::load_config_file(const char* path) {
  gim::stdfile_reader file;
  if (!file.open(path, "r")) {
    if (!is_missing(errno)) refuse(unreadable(path));
    return false;
  }
  int number = 0;
  bool line_ended = true;
  for (std::string line; file.read_line(line);) {
    const bool continued = !line_ended;
    if (!continued) ++number;
    line_ended = !line.empty() && line.back() == '\n';
    if (number == 1 && !continued && line.rfind(byte_order_mark, 0) == 0) line.erase(0, sizeof byte_order_mark - 1);
    const std::string where = gim::format_text("%s line %d", path, number);
    // A line too long for one read comes in pieces, and the first one was read as if it were all.
    line = gim::trim(line, gim::line_space);
    if (continued) {
      if (!line.empty())
        refuse(where + ": longer than " + std::to_string(gim::stdfile_reader::max_line_length) + " characters");
      continue;
    }
    if (!line.empty() && line.front() != '#') read_line(where, line);
  }
  if (std::ferror(file.handle())) refuse(unreadable(path));
  return true;
}

void ravolink_config::read_line(const std::string& where, const std::string& line) {
  const std::size_t separator = line.find('=');
  const std::string key = gim::trim(line.substr(0, separator), gim::white_space);
  if (separator == std::string::npos || key.empty()) return refuse(where + ": \"" + line + "\" is not key = value");
  const std::string value = gim::trim(line.substr(separator + 1), gim::white_space);
  data_parser::data_item_parser* const parser = key_table_->find(key);
  if (!parser) {
    warnings_.push_back(where + ": unknown key \"" + key + "\" passed over");
  } else if (!parser->parse(value)) {
    refuse(where + ": " + refused_value(key, value, *parser));
  }
}

void ravolink_config::apply_options(const gim::program_options& options) {
  const std::vector<std::string>& tokens = options.tokens();
  std::vector<std::pair<std::string, std::string>> values;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (token.empty() || is_switch(token)) continue;
    if (!option_table_.find(token)) {
      refuse("unknown option '" + token + "'");
    } else if (i + 1 == tokens.size()) {
      refuse(token + " needs a value");
    } else {
      values.emplace_back(token, tokens[++i]);  // whatever it looks like: "--log_name --x" names the log "--x"
    }
  }
  // Backwards, so that the first of an option given twice is the one that stays, while every value is still read.
  std::string first_refused;
  for (auto value = values.rbegin(); value != values.rend(); ++value) {
    data_parser::data_item_parser& parser = *option_table_.find(value->first);
    if (!parser.parse(value->second)) first_refused = refused_value(value->first, value->second, parser);
  }
  if (!first_refused.empty()) refuse(first_refused);

  for (const auto& pair : switch_pairs) {
    if (options.has(pair.on)) {
      this->*pair.field = true;
    } else if (options.has(pair.off)) {
      this->*pair.field = false;
    }
  }
}

void ravolink_config::refuse(const std::string& complaint) {
  if (refusal_.empty()) refusal_ = complaint;
}
