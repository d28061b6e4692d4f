#include "proxy/ravolink_config.h"

#include <gtest/gtest.h>

#include <sstream>

#include "foundation/text.h"
#include "support/files.h"

namespace {

template <class... T>
std::string list(const T&... items) {
  std::ostringstream text;
  text << gim::values(items...);
  return text.str();
}

std::string everything(const ravolink_config& c) {
  return list(c.tcp_port, c.udt_port, c.read_buffer_size, c.udt_connect_time_limit, c.max_udt_connect_time_limit,
              c.udt_flow_check_time, c.lowest_udt_flow, c.receive_buffer_size, c.watchdog_port, c.watchdog_interval) +
         list(c.enable_udt, c.log_to_file, c.daemon, c.async_mode, c.enable_blacklist) +
         list(c.next_proxy_address, c.log_name);
}

void load(ravolink_config& config, const std::string& lines) {
  const support::temp_directory directory;
  support::write_file(directory / "settings", lines);
  EXPECT_TRUE(config.load_config_file((directory / "settings").c_str()));
}

void apply(ravolink_config& config, const std::string& text) {
  std::vector<std::string> tokens;
  gim::split_by_char(tokens, text, ' ');
  gim::simple_program_options options;
  options.assign(tokens);
  config.apply_options(options);
}

const std::string defaults = "(9009,9009,8392,1000,2000,3000,0,8192,8012,15000)(0,1,1,0,0)(0.0.0.0:0,ravolink)";

TEST(ravolink_config, a_file_sets_each_key_and_the_defaults_come_back) {
  ravolink_config config;
  load(config,
       "tcp_port=99\n tcp_port = 1 \r\nudt_port=2\nread_buffer_size=3\nudt_connect_time_limit=4\n"
       "max_udt_connect_time_limit=5\nudt_flow_check_time=6\nlowest_udt_flow=7K\nreceive_buffer_size=8\n"
       "watchdog_port=9\nwatchdog_interval=10\nenable_udt=Yes\nlog_to_file=no\ndaemon=off\nasync_mode=on\n"
       "enable_blacklist=true\nnext_proxy_address=10.0.0.1:70\nbase_directory=/a #b");
  EXPECT_EQ(everything(config), "(1,2,3,4,5,6,7168,8,9,10)(1,0,0,1,1)(10.0.0.1:70,ravolink)");
  EXPECT_EQ(config.base_directory, "/a #b");

  config.set_defaults();
  EXPECT_EQ(everything(config), defaults);
  EXPECT_EQ(config.base_directory, gim::current_directory());
}

TEST(ravolink_config, what_cannot_be_understood_changes_nothing) {
  ravolink_config config;
  EXPECT_FALSE(config.load_config_file("/nonexistent"));
  load(config, " #tcp_port=1\nTCP_PORT=1\ntcp_port=1 # one\nudt_port=2x\nudt_port\ndaemon=0\nlog_name=x\n");
  for (const char* options :
       {"--tcp_port=1", "--tcp_port x", "--udt_port", "--log_name", "--next_proxy_address 10.0.0.1:0",
        "--next_proxy_address 10.0.0.1:70000", "--next_proxy_address host:70"}) {
    apply(config, options);
  }
  EXPECT_EQ(everything(config), defaults);
}

TEST(ravolink_config, options_overrule_the_file_and_the_first_name_of_a_pair_wins) {
  ravolink_config config;
  load(config, "tcp_port=1\nasync_mode=on\nenable_udt=on\ndaemon=off");
  apply(config,
        "--tcp_port 80x --udt_port 4294967377 --sync_mode --disable_udt --daemon --nodaemon --disable_blacklist "
        "--enable_blacklist --next_proxy_address 10.0.0.1:70 --log_name --x");
  EXPECT_EQ(everything(config), "(80,2147483647,8392,1000,2000,3000,0,8192,8012,15000)(0,1,1,0,1)(10.0.0.1:70,--x)");
}

}  // namespace
