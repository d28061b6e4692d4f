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

TEST_P(standalone, a_daemon_that_cannot_start_says_so_and_fails) {
  const tcp_listener taken("0.0.0.0");
  const std::string port = std::to_string(taken.port());
  child_process program = run("tcp_port=" + port, {});
  const std::string line = "failed to start service (" + port + ",0)\n";
  EXPECT_EQ(program.read_all(), line);
  EXPECT_EQ(program.wait(), 1);
  EXPECT_THAT(read_file(directory_ / "ravolink.log"), HasSubstr("[app] " + line));
}

}  // namespace
}  // namespace support
