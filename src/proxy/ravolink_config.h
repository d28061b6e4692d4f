#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/data_parser.h"
#include "foundation/path.h"
#include "foundation/program_options.h"
#include "foundation/socket_address.h"

/// The settings with their defaults. docs/settings.md says what each means. Times are in milliseconds.
struct ravolink_settings {
  std::string base_directory = gim::current_directory();
  std::string log_name = "ravolink";
  bool log_to_file = true;
  bool daemon = true;
  int tcp_port = 9009;
  int udt_port = 9009;
  bool enable_udt = false;
  int read_buffer_size = 8392;
  gim::inet_socket_address next_proxy_address;
  int watchdog_port = 8012;
  int watchdog_interval = 15000;
  int udt_connect_time_limit = 1000;
  int max_udt_connect_time_limit = 2000;
  int udt_flow_check_time = 3000;
  int lowest_udt_flow = 0;
  bool async_mode = false;
  bool enable_blacklist = false;
  int receive_buffer_size = 8192;
};

/// The settings of one instance: the defaults, then a file, then options. What cannot be understood is passed over.
/// Filled by the starting thread; once the instance has it, it is only read, from any thread.
class ravolink_config : public ravolink_settings {
 public:
  ravolink_config();
  ravolink_config(const ravolink_config&) = delete;
  ravolink_config& operator=(const ravolink_config&) = delete;

  void set_defaults() { static_cast<ravolink_settings&>(*this) = {}; }
  /// Reads key=value lines. False only when the file cannot be opened.
  bool load_config_file(const char* path);
  void apply_options(const gim::program_options& options);

  /// The two buffer sizes as they are used: large enough for a SOCKS4 request.
  int usable_read_buffer_size() const { return std::max(read_buffer_size, min_buffer_size); }
  int usable_receive_buffer_size() const { return std::max(receive_buffer_size, min_buffer_size); }

 private:
  static constexpr int min_buffer_size = 128;

  std::shared_ptr<gim::data_parser> key_table_;
};
