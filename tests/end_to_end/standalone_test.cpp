#include "end_to_end/relay_fixture.h"

namespace support {
namespace {

class standalone : public testing::TestWithParam<engine> {
 protected:
  child_process run(const std::string& settings, std::vector<std::string> options) {
    write_file(directory_ / "ravolink.conf", relay_ports().settings_for(GetParam()) + "udt_port=0\n" + settings);
    options.insert(options.begin(), ravolink_path);
    return child_process(options, directory_.path(), child_process::errors::into_output);
  }

  temp_directory directory_;
};

INSTANTIATE_TEST_SUITE_P(, standalone, both_engines, engine_name);

TEST_P(standalone, logs_to_the_console_and_ends_on_a_word) {
  child_process program = run("tcp_port=70000\n", {"--nodaemon", "--tcp_port", "0", "--log_name", ""});
  program.write("  enough now\n");
  const std::string output = program.read_all();
  EXPECT_EQ(program.wait(), 0);
  EXPECT_THAT(output, HasSubstr("[app] ravolink 0.0.22\n"));
  EXPECT_THAT(output, HasSubstr("\nenough\n"));
  const char* last_line = GetParam() == engine::threaded ? "[sync_ravolink] delete\n" : "[async_ravolink] delete\n";
  EXPECT_THAT(read_file(directory_ / "ravolink.log"), testing::EndsWith(last_line));
}

TEST_P(standalone, a_daemon_that_cannot_start_says_which_endpoint_failed_and_why) {
  const tcp_listener taken_tcp("0.0.0.0");
  const udp_endpoint taken_udp(0, "0.0.0.0");
  const std::string tcp = std::to_string(taken_tcp.port());
  const std::string udp = std::to_string(taken_udp.address().port());
  const struct {
    std::string settings;
    std::string reason;
    std::string ports;
  } cases[] = {
      {"tcp_port=" + tcp, "TCP port " + tcp + ": address already in use", tcp + ",0"},
      {"tcp_port=0\nudt_port=" + udp, "UDT port " + udp + ": address already in use", "0," + udp},
      {"tcp_port=70000", "TCP port 70000: invalid argument", "70000,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    child_process program = run(c.settings, {});
    const std::string line = "failed to start service (" + c.ports + ")\n";
    EXPECT_EQ(program.read_all(), "ravolink: cannot listen on " + c.reason + "\n" + line);
    EXPECT_EQ(program.wait(), 1);
    EXPECT_THAT(read_file(directory_ / "ravolink.log"), HasSubstr("[app] " + line));
  }
}

// In a directory whose settings keep a relay that starts by mistake off the well-known ports.
class standalone_command_line : public testing::Test {
 protected:
  standalone_command_line() { write_file(directory_ / "ravolink.conf", "tcp_port=0\nudt_port=0\n"); }

  program_result run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ravolink_path);
    child_process program(arguments, directory_.path(), child_process::errors::into_output);
    std::string output = program.read_all();
    return {program.wait(), std::move(output)};
  }

  /// Logging is the first thing that a start sets up.
  bool started() const { return std::filesystem::exists(directory_ / "ravolink.log"); }

  temp_directory directory_;
};

TEST_F(standalone_command_line, answers_a_request_for_help_with_every_option_and_starts_nothing) {
  const char* const entries[] = {"--tcp_port N",
                                 "--udt_port N",
                                 "--next_proxy_address A:P",
                                 "--log_name NAME",
                                 "--async_mode, --sync_mode",
                                 "--nodaemon, --daemon",
                                 "--enable_blacklist, --disable_blacklist",
                                 "--enable_udt, --disable_udt",
                                 "-h, --help"};
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--nodaemon", "--help", "--unknown"}}) {
    SCOPED_TRACE(arguments.front() + " ... " + arguments.back());
    const auto [status, output] = run(arguments);
    EXPECT_EQ(status, 0);
    EXPECT_THAT(output, testing::StartsWith("Usage: ravolink [OPTION]...\n"));
    for (const char* entry : entries) EXPECT_THAT(output, HasSubstr("\n  " + std::string(entry))) << entry;
    EXPECT_FALSE(started());
  }
}

TEST_F(standalone_command_line, refuses_an_option_that_it_does_not_know_or_that_lacks_its_value) {
  const struct {
    std::vector<std::string> arguments;
    std::string complaint;
  } cases[] = {
      {{"--tcp-port", "5"}, "unknown option '--tcp-port'"},
      {{"--tcp_port=5"}, "unknown option '--tcp_port=5'"},
      {{"--nodaemon", "--tcp_port", "0", "5"}, "unknown option '5'"},
      {{"--unknown", "--help"}, "unknown option '--unknown'"},
      {{""}, "unknown option ''"},
      {{"--nodaemon", "--log_name"}, "--log_name needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.complaint);
    const auto [status, output] = run(c.arguments);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(output, "ravolink: " + c.complaint + "; see ravolink --help\n");
    EXPECT_FALSE(started());
  }
}

}  // namespace
}  // namespace support
