/*
 * Starts the relay program as a child process and checks what can be seen from outside: its
 * output, its exit status and its log. The first two fixtures write a ravolink.conf into a
 * temporary directory, run the program there and read its output to the end before they judge the
 * status. The tests expect 0 for help and for an orderly end, 1 for a port that cannot be had and
 * 2 for a refused option or setting. The last tests drive a running relay with signals and
 * connections instead, and draw their conclusions from the lines in its log.
 */
#include "end_to_end/relay_fixture.h"

namespace support {
namespace {

class standalone : public testing::TestWithParam<engine> {
 protected:
  // `settings` goes last in the file, and the test of taken ports depends on that: its udt_port
  // comes after udt_port=0 and has to win. Errors are merged into the output, so one read gets
  // both.
  child_process run(const std::string& settings, std::vector<std::string> options) {
    write_file(directory_ / "ravolink.conf", relay_ports().settings_for(GetParam()) + "udt_port=0\n" + settings);
    options.insert(options.begin(), ravolink_path);
    return child_process(options, directory_.path(), child_process::errors::into_output);
  }

  temp_directory directory_;
};

INSTANTIATE_TEST_SUITE_P(, standalone, both_engines, engine_name);

TEST_P(standalone, logs_to_the_console_and_ends_on_a_word) {
  // The option has to win over the file's tcp_port=1. Port 0 lets the system choose a free port,
  // whereas port 1 is commonly reserved for privileged programs.
  child_process program = run("tcp_port=1\n", {"--nodaemon", "--tcp_port", "0", "--log_name", ""});
  // Only the first word counts: the spaces before it and the word after it must not show up, so
  // the output is expected to have "enough" on a line of its own.
  program.write("  enough now\n");
  const std::string output = program.read_all();
  EXPECT_EQ(program.wait(), 0);
  EXPECT_THAT(output, HasSubstr("[app] ravolink 0.0.22\n"));
  EXPECT_THAT(output, HasSubstr("\nenough\n"));
  // The last line comes from the engine's own instance, so a log that ends with it shows that the
  // instance was taken down and that nothing was logged after that.
  const char* last_line = GetParam() == engine::threaded ? "[sync_ravolink] delete\n" : "[async_ravolink] delete\n";
  EXPECT_THAT(read_file(directory_ / "ravolink.log"), testing::EndsWith(last_line));
}

TEST_P(standalone, a_daemon_that_cannot_start_says_which_endpoint_failed_and_why) {
  const tcp_listener taken_tcp("0.0.0.0");
  const udp_endpoint taken_udp(0, "0.0.0.0");
  const std::string tcp = std::to_string(taken_tcp.port());
  const std::string udp = std::to_string(taken_udp.address().port());
  // `ports` is the TCP and the UDT port as configured, not as bound: with TCP port 40001 taken,
  // the line reads "failed to start service (40001,0)".
  const struct {
    std::string settings;
    std::string reason;
    std::string ports;
  } cases[] = {
      {"tcp_port=" + tcp, "TCP port " + tcp + ": address already in use", tcp + ",0"},
      {"tcp_port=0\nudt_port=" + udp, "UDT port " + udp + ": address already in use", "0," + udp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    // Without --nodaemon, the failure must still reach the output and the exit status of the
    // process that was started here.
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

  // Runs the program to its end and returns its status with all its output. The input is closed
  // before the read, because a program that waits for a word would otherwise keep the read waiting
  // too.
  program_result run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ravolink_path);
    child_process program(arguments, directory_.path(), child_process::errors::into_output);
    program.close_input();  // which ends one that runs --nodaemon
    std::string output = program.read_all();
    return {program.wait(), std::move(output)};
  }

  /// Logging is the first thing that a start sets up.
  bool started() const { return std::filesystem::exists(directory_ / "ravolink.log"); }

  temp_directory directory_;
};

TEST_F(standalone_command_line, answers_a_request_for_help_with_every_option_and_starts_nothing) {
  // Each entry has to start a line of the help, indented by two spaces; a mention within another
  // option's text does not count.
  const char* const entries[] = {"--tcp_port N",
                                 "--udt_port N",
                                 "--next_proxy_address A:P",
                                 "--log_name NAME",
                                 "--async_mode, --sync_mode",
                                 "--nodaemon, --daemon",
                                 "--enable_blacklist, --disable_blacklist",
                                 "--enable_udt, --disable_udt",
                                 "-h, --help"};
  // In the third case --help comes before --unknown and wins. The next test has them the other way
  // round and expects a refusal, so the first of the two decides.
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
  // A value is an argument of its own, so "--tcp_port=5" is unknown as a whole. In "--tcp_port 0
  // 5" the 0 is taken as the value, and the 5 is left over as an option.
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
    // The comparison is exact: the complaint is the only output, without the help text or a line
    // from a start.
    EXPECT_EQ(output, "ravolink: " + c.complaint + "; see ravolink --help\n");
    EXPECT_FALSE(started());
  }
}

TEST_F(standalone_command_line, refuses_a_value_that_it_cannot_read_with_its_name_before_it_starts) {
  const std::string port = "is not a port, a number from 0 to 65535";
  const std::string address = "is not an address a.b.c.d:port";
  // A case has either bad arguments or a bad line for the file. A value must be readable as a
  // whole: "1080x" is not taken for 1080, and a # after a value does not start a comment but
  // belongs to the value.
  const struct {
    std::vector<std::string> arguments;
    std::string setting;
    std::string complaint;
  } cases[] = {
      {{"--tcp_port", "abc"}, "", "--tcp_port \"abc\" " + port},
      {{"--tcp_port", "1080x"}, "", "--tcp_port \"1080x\" " + port},
      {{"--udt_port", "70000"}, "", "--udt_port \"70000\" " + port},
      {{"--udt_port", "-1"}, "", "--udt_port \"-1\" " + port},
      {{"--next_proxy_address", "localhost:19002"}, "", "--next_proxy_address \"localhost:19002\" " + address},
      {{"--next_proxy_address", "127.0.0.1"}, "", "--next_proxy_address \"127.0.0.1\" " + address},
      {{"--next_proxy_address", "127.0.0.1:0"}, "", "--next_proxy_address \"127.0.0.1:0\" " + address},
      {{}, "tcp_port = 19007 # the relay's port", "line 3: tcp_port \"19007 # the relay's port\" " + port},
      {{}, "watchdog_port = 8012.", "line 3: watchdog_port \"8012.\" " + port},
      {{}, "next_proxy_address = localhost:19002", "line 3: next_proxy_address \"localhost:19002\" " + address},
      {{}, "next_proxy_address = 10.0.0.1", "line 3: next_proxy_address \"10.0.0.1\" " + address},
      {{},
       "lowest_udt_flow = 10 K",
       "line 3: lowest_udt_flow \"10 K\" is not a whole number, with no unit or one of K, M, G, T and P"},
      {{},
       "lowest_udt_flow = 2G",
       "line 3: lowest_udt_flow \"2G\" is not a whole number, with no unit or one of K, M, G, T and P"},
      {{}, "async_mode = 1", "line 3: async_mode \"1\" is not on, true, yes, off, false or no"},
      {{},
       "udt_connect_time_limit = 1s",
       "line 3: udt_connect_time_limit \"1s\" is not a whole number of milliseconds"},
      {{}, "read_buffer_size = 8K", "line 3: read_buffer_size \"8K\" is not a whole number"},
      {{}, "tcp_port 19007", "line 3: \"tcp_port 19007\" is not key = value"},
      {{}, "= 19007", "line 3: \"= 19007\" is not key = value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.complaint);
    write_file(directory_ / "ravolink.conf", "tcp_port=0\nudt_port=0\n" + c.setting + '\n');
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "--nodaemon");  // so that one which starts ends at once
    const auto [status, output] = run(arguments);
    EXPECT_EQ(status, 2);
    const std::string file = c.setting.empty() ? "" : "ravolink.conf ";
    EXPECT_EQ(output, "ravolink: " + file + c.complaint + "\n");
    // The cases share one directory, so a log left by a case that did start would make the later
    // ones fail here as well.
    EXPECT_FALSE(started());
  }
}

TEST_F(standalone_command_line, refuses_settings_that_are_there_but_cannot_be_read) {
  // A directory in place of the file exists but cannot be read as one, not even by root, whom
  // permission bits would not stop. The file from the constructor has to go first, as the name is
  // taken.
  std::filesystem::remove(directory_ / "ravolink.conf");
  std::filesystem::create_directory(directory_ / "ravolink.conf");
  // The file no longer supplies the ports, so the options keep a relay that starts by mistake off
  // the well-known ones.
  const auto [status, output] = run({"--nodaemon", "--tcp_port", "0", "--udt_port", "0"});
  EXPECT_EQ(status, 2);
  EXPECT_EQ(output, "ravolink: ravolink.conf cannot be read: Is a directory\n");
  EXPECT_FALSE(started());
}

/// Whether every line of a log is whole: ended, and begun with its time, "2026-12-18 00:37:04.123 ".
bool has_whole_lines(const std::string& log) {
  // An empty log does not pass. The check for the final newline is needed because getline would
  // return a cut last line like any other.
  if (log.empty() || log.back() != '\n') return false;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // The time and the space after it take 24 characters, with the separators checked at 4, 10, 19
    // and 23. The length is tested first, so a short line is never indexed past its end.
    if (line.size() < 24 || line[4] != '-' || line[10] != ' ' || line[19] != '.' || line[23] != ' ') return false;
  }
  return true;
}

class standalone_ending : public testing::TestWithParam<std::tuple<engine, int>> {
 protected:
  const engine engine_ = std::get<0>(GetParam());
  const int signal_ = std::get<1>(GetParam());
};

INSTANTIATE_TEST_SUITE_P(, standalone_ending, testing::Combine(both_engines, testing::Values(SIGTERM, SIGINT, SIGHUP)),
                         [](const auto& test) {
                           // Test names may hold only letters, digits and underscores, so the
                           // signal goes in by number: SIGTERM gives a name that ends in "_15".
                           return name_of(std::get<0>(test.param)) + ('_' + std::to_string(std::get<1>(test.param)));
                         });

TEST_P(standalone_ending, by_a_signal_stops_the_instance_and_keeps_the_whole_log) {
  constexpr int sessions = 20;
  tcp_listener service;
  relay_process relay(engine_, patient);
  for (int session = 0; session < sessions; ++session) {
    auto connection = connect_through(relay.tcp_port(), service);
    expect_both_directions_work(connection);
  }
  const auto signalled = std::chrono::steady_clock::now();
  relay.signal(signal_);
  // Status 0 means that the program caught the signal and returned by itself; a process that the
  // signal had killed would not have exited with a status of its own.
  EXPECT_EQ(relay.wait(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(10));

  const std::string log = relay.log();
  // The last 200 bytes, or the whole log if it is shorter: without the minimum, the unsigned
  // subtraction would wrap round.
  const std::string tail = log.substr(log.size() - std::min<std::size_t>(log.size(), 200));
  EXPECT_TRUE(has_whole_lines(log)) << log.size() << " bytes, ending in " << tail;
  // Each connection passes the relay twice: in by TCP, to itself by UDT, and out by TCP.
  EXPECT_EQ(count_of(log, "connect_to_proxy_target ok "), 2 * sessions);
  // sigabbrev_np leaves out the prefix, "TERM" for SIGTERM, so it is added here. One signal must
  // be logged exactly once.
  EXPECT_EQ(count_of(log, std::string("[app] ravolink stops on SIG") + sigabbrev_np(signal_) + '\n'), 1);
  const std::string last_line = engine_ == engine::threaded ? "[sync_ravolink] delete\n" : "[async_ravolink] delete\n";
  EXPECT_TRUE(tail.size() >= last_line.size() && tail.substr(tail.size() - last_line.size()) == last_line) << tail;
}

TEST(standalone_signals, leave_it_running_when_it_was_started_to_ignore_them) {
  // As nohup starts it, for SIGHUP, and a shell its background jobs, for SIGINT: those must not end it.
  relay_process relay(engine::threaded, "", {"sh", "-c", "trap '' HUP INT; exec \"$0\""});
  // SIGTERM goes last, as the one that is not ignored and has to end the program. The two counts
  // below then rule out that either of the others stopped it.
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) relay.signal(signal);
  EXPECT_EQ(relay.wait(), 0);
  const std::string log = relay.log();
  EXPECT_EQ(count_of(log, "[app] ravolink stops on SIG"), 1) << log;
  EXPECT_EQ(count_of(log, "[app] ravolink stops on SIGTERM\n"), 1);
}

TEST(standalone_log, holds_the_last_line_of_a_quiet_relay_within_seconds) {
  tcp_listener service;
  // The relay is still running when its log is read, so the last lines must get to the file
  // without the help of an orderly end.
  const relay_process relay(engine::threaded, patient);
  {
    auto connection = connect_through(relay.tcp_port(), service);
    expect_both_directions_work(connection);
  }
  // The last lines of the two sessions that the connection made, and of the probe's before: then nothing more.
  const auto every_session_ended = [&] {
    // Both counts come from one reading of the log, so a session logged between two readings
    // cannot upset the comparison.
    const std::string log = relay.log();
    const int made = count_of(log, "[ravolink_session] new\n");
    // Equal counts alone would also hold for an empty log, 0 and 0. The minimum of 3 is the
    // probe's session and the connection's two.
    return made >= 3 && count_of(log, "[sync_ravolink_session] delete\n") == made;
  };
  EXPECT_TRUE(eventually(every_session_ended, std::chrono::seconds(5))) << relay.log().size() << " bytes";
  EXPECT_TRUE(has_whole_lines(relay.log())) << relay.log().size() << " bytes";
}

}  // namespace
}  // namespace support
