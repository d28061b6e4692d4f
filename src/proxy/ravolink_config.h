#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

/// The settings of one instance: the defaults, then a file, then options. A value that cannot be read is refused, and
/// so is an option that does not exist: a relay that ran other than as its user asked, say on a port that nobody
/// chose, would be worse than none. Reading goes on after a refusal, so that the log can still go where it was asked
/// to, but the instance must not start.
/// Filled by the starting thread; once the instance has it, it is only read, from any thread.
class ravolink_config : public ravolink_settings {
 public:
  ravolink_config();
  ravolink_config(const ravolink_config&) = delete;
  ravolink_config& operator=(const ravolink_config&) = delete;

  /// The settings' defaults; what was found wrong stays.
  void set_defaults() { static_cast<ravolink_settings&>(*this) = {}; }
  /// Reads `key = value` lines and comment lines, which begin with '#'. False when there is no such file, which leaves
  /// everything as it was. A file that is there but cannot be read, or a line that is not `key = value`, is refused;
  /// a key that means nothing here is passed over with a warning, since a file may be shared with other programs.
  bool load_config_file(const char* path);
  /// Every token must be an option, followed by its value when it takes one; an empty token between them, as white
  /// space at either end of an option string leaves, is passed over. Of an option given twice the first counts, and
  /// of a pair of switches the first of the pair, wherever it stands.
  void apply_options(const gim::program_options& options);

  /// The first thing that could not be read: one line that names the option, or the file, line and key, with the
  /// value. Empty when everything was read.
  const std::string& refusal() const { return refusal_; }
  /// One line for each key of the file that was passed over.
  const std::vector<std::string>& warnings() const { return warnings_; }

  /// The two buffer sizes as they are used: large enough for a SOCKS4 request.
  int usable_read_buffer_size() const { return std::max(read_buffer_size, min_buffer_size); }
  int usable_receive_buffer_size() const { return std::max(receive_buffer_size, min_buffer_size); }

 private:
  static constexpr int min_buffer_size = 128;

  void read_line(const std::string& where, const std::string& line);
  void refuse(const std::string& complaint);

  std::shared_ptr<gim::data_parser> key_table_;
  /// The options that take a value, by their names.
  gim::data_parser option_table_;
  std::string refusal_;
  std::vector<std::string> warnings_;
};
