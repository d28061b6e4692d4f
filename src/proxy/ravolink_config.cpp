#include "proxy/ravolink_config.h"

#include <climits>
#include <cstdlib>

#include "foundation/stdfile.h"
#include "foundation/text.h"

namespace {

using gim::data_parser;
using number_parser = data_parser::lexical_item_parser<int>;

void apply_number(const gim::program_options& options, const char* name, int& field) {
  const std::string text = options.get(name, "");
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str()) field = static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
}

void apply_switch(const gim::program_options& options, const char* on, const char* off, bool& field) {
  if (options.has(off)) field = false;
  if (options.has(on)) field = true;
}

}  // namespace

ravolink_config::ravolink_config() : key_table_(new data_parser, data_parser::destroy) {
  data_parser& keys = *key_table_;
  keys.add_item("tcp_port", new number_parser(&tcp_port));
  keys.add_item("udt_port", new number_parser(&udt_port));
  keys.add_item("read_buffer_size", new number_parser(&read_buffer_size));
  keys.add_item("udt_connect_time_limit", new number_parser(&udt_connect_time_limit));
  keys.add_item("max_udt_connect_time_limit", new number_parser(&max_udt_connect_time_limit));
  keys.add_item("udt_flow_check_time", new number_parser(&udt_flow_check_time));
  keys.add_item("lowest_udt_flow", new data_parser::numeric_units_item_parser<int>(&lowest_udt_flow));
  keys.add_item("enable_udt", new data_parser::switch_parser(&enable_udt));
  keys.add_item("next_proxy_address", new data_parser::general_item_parser(&next_proxy_address));
  keys.add_item("log_to_file", new data_parser::switch_parser(&log_to_file));
  keys.add_item("daemon", new data_parser::switch_parser(&daemon));
  keys.add_item("base_directory", new data_parser::string_item_parser(&base_directory));
  keys.add_item("async_mode", new data_parser::switch_parser(&async_mode));
  keys.add_item("enable_blacklist", new data_parser::switch_parser(&enable_blacklist));
  keys.add_item("receive_buffer_size", new number_parser(&receive_buffer_size));
  keys.add_item("watchdog_port", new number_parser(&watchdog_port));
  keys.add_item("watchdog_interval", new number_parser(&watchdog_interval));
}

bool ravolink_config::load_config_file(const char* path) {
  gim::stdfile_reader file;
  if (!file.open(path, "r")) return false;
  for (std::string line; file.read_line(line);) {
    line = gim::trim(line, gim::line_space);
    if (!line.empty() && line.front() != '#') key_table_->parse_line(line, '=');
  }
  return true;
}

void ravolink_config::apply_options(const gim::program_options& options) {
  log_name = options.get("--log_name", log_name);
  apply_number(options, "--tcp_port", tcp_port);
  apply_number(options, "--udt_port", udt_port);
  apply_switch(options, "--daemon", "--nodaemon", daemon);
  apply_switch(options, "--async_mode", "--sync_mode", async_mode);
  apply_switch(options, "--enable_udt", "--disable_udt", enable_udt);
  apply_switch(options, "--enable_blacklist", "--disable_blacklist", enable_blacklist);
  if (gim::inet_socket_address next; next.parse(options.get("--next_proxy_address", ""))) next_proxy_address = next;
}
