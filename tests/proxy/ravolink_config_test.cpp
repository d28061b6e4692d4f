#include "proxy/ravolink_config.h"

#include <gmock/gmock.h>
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

TEST(ravolink_config, passes_over_comments_blank_lines_and_unknown_keys_and_a_missing_file) {
  ravolink_config config;
  EXPECT_FALSE(config.load_config_file("/nonexistent"));
  load(config, " #tcp_port=1\n\n\t\nTCP_PORT=1\nlog_name=x\n");
  apply(config, "");  // what an option string of white space alone leaves
  EXPECT_EQ(everything(config), defaults);
  EXPECT_EQ(config.refusal(), "");
  ASSERT_EQ(config.warnings().size(), 2u);
  EXPECT_THAT(config.warnings()[0], testing::EndsWith("/settings line 4: unknown key \"TCP_PORT\" passed over"));
  EXPECT_THAT(config.warnings()[1], testing::EndsWith("/settings line 5: unknown key \"log_name\" passed over"));
}

TEST(ravolink_config, reads_a_file_written_on_windows_as_it_reads_any_other) {
  // Its editors end lines with CR LF, and many begin a file with the byte-order mark of UTF-8.
  ravolink_config config;
  load(config, "\xEF\xBB\xBFtcp_port = 19007 \r\nudt_port\t=\t19008\t\r\nasync_mode = on\r\n");
  EXPECT_EQ(config.refusal(), "");
  EXPECT_THAT(config.warnings(), testing::IsEmpty());
  EXPECT_EQ(list(config.tcp_port, config.udt_port, config.async_mode), "(19007,19008,1)");
}

TEST(ravolink_config, refuses_the_first_thing_that_it_cannot_read_and_reads_on) {
  ravolink_config config;
  load(config, "udt_port=2x\ntcp_port=1\ndaemon=0\n");
  apply(config, "--log_name x --udt_port 70000 --tcp_port=3");
  EXPECT_THAT(config.refusal(),
              testing::EndsWith("/settings line 1: udt_port \"2x\" is not a port, a number from 0 to 65535"));
  EXPECT_EQ(config.tcp_port, 1);
  EXPECT_EQ(config.log_name, "x");
  EXPECT_EQ(config.udt_port, 9009);

  ravolink_config options_only;
  apply(options_only, "--tcp_port 1 --next_proxy_address 10.0.0.1:0 --udt_port");
  EXPECT_EQ(options_only.refusal(), "--udt_port needs a value");
  ravolink_config refused_value;
  apply(refused_value, "--tcp_port 1 --next_proxy_address 10.0.0.1:0 --tcp_port 2x");
  EXPECT_EQ(refused_value.refusal(), "--next_proxy_address \"10.0.0.1:0\" is not an address a.b.c.d:port");
  EXPECT_EQ(refused_value.tcp_port, 1);
}

TEST(ravolink_config, refuses_a_line_too_long_to_read_whole_and_counts_it_as_one) {
  ravolink_config config;
  load(config, "base_directory=" + std::string(5000, 'd') + "\nunknown=1\n");
  EXPECT_THAT(config.refusal(), testing::EndsWith("/settings line 1: longer than 4095 characters"));
  ASSERT_EQ(config.warnings().size(), 1u);
  EXPECT_THAT(config.warnings()[0], testing::HasSubstr("/settings line 2: unknown key"));
}

TEST(ravolink_config, options_overrule_the_file_and_the_first_of_a_name_or_a_pair_wins) {
  ravolink_config config;
  load(config, "tcp_port=1\nasync_mode=on\nenable_udt=on\ndaemon=off");
  apply(config,
        "--tcp_port 80 --udt_port 65535 --sync_mode --disable_udt --daemon --nodaemon --disable_blacklist "
        "--enable_blacklist --next_proxy_address 10.0.0.1:70 --tcp_port 81 --log_name --x");
  EXPECT_EQ(config.refusal(), "");
  EXPECT_EQ(everything(config), "(80,65535,8392,1000,2000,3000,0,8192,8012,15000)(0,1,1,0,1)(10.0.0.1:70,--x)");
}

}  // namespace
