// The library's four functions, and hosts that do not tidy up.

#include "dezizor.h"
#include "end_to_end/relay_fixture.h"

namespace support {
namespace {

using library = relay_test;

/// The whole line of `log` that holds `text`, or nothing.
std::string line_with(const std::string& log, const std::string& text) {
  const std::size_t found = log.find(text + '\n');
  if (found == std::string::npos) return "";
  const std::size_t begin = log.rfind('\n', found);
  return log.substr(begin == std::string::npos ? 0 : begin + 1, found + text.size() - (begin + 1));
}

TEST_F(library, exports_its_four_functions_and_nothing_else) {
  EXPECT_EQ(run_program({"nm", "--dynamic", "--defined-only", "--format=just-symbols", dezizor_path}).output,
            "dazo_daz_orazevo\nruve_dud_uroraru_ruvazu\nziru_zider_urivave\nzova_rera_ravadid\n");
  EXPECT_EQ(library_.function<decltype(dazo_daz_orazevo)>("dazo_daz_orazevo")(), 22);
  EXPECT_STREQ(library_.function<decltype(ruve_dud_uroraru_ruvazu)>("ruve_dud_uroraru_ruvazu")(), "0.0.22");
}

TEST_F(library, gives_each_instance_an_id_that_stops_it_once) {
  library_.stop(7);  // before there is any log; this must not silence the lines that follow
  const int first = library_.start("tcp_port=1\nudt_port=0", "\t--tcp_port \n 0 --async_mode");
  const int second = library_.start("tcp_port=0\nudt_port=0");
  EXPECT_THAT(first, testing::AllOf(testing::Ge(0), testing::Le(65535), testing::Ne(second)));
  for (const int id : {first, second, first}) library_.stop(id);

  const std::string id = std::to_string(first);
  EXPECT_THAT(library_.log(), HasSubstr("[async_ravolink] start (0,0)\n"));
  EXPECT_THAT(library_.log(), HasSubstr(" 0 [app] succeeded to start service (0,0," + id + ")\n"));
  EXPECT_EQ(logged("[app] stop_service ok " + id + '\n'), 1);
  EXPECT_EQ(logged("[app] stop_service no service is found " + id + '\n'), 1);
  EXPECT_EQ(logged("[sync_ravolink] tcp accept failed, exit server loop "), 1);
  EXPECT_EQ(logged("[sync_ravolink] udt accept failed, exit server loop "), 1);
}

// Of the threaded engine's draws, those that the UDT library makes are the library's own business.
TEST_F(library, leaves_the_host_its_own_random_sequence) {
  const std::string imports =
      run_program({"nm", "--dynamic", "--undefined-only", "--format=just-symbols", dezizor_path}).output;
  for (const char* call : {"\nrand@", "\nsrand@", "\nrandom@", "\nsrandom@", "\nrand_r@"}) {
    EXPECT_THAT('\n' + imports, Not(HasSubstr(call)));
  }

  constexpr unsigned seed = 7;
  constexpr int draws = 4;
  std::srand(seed);
  std::vector<int> promised(draws);
  for (int& number : promised) number = std::rand();
  std::srand(seed);
  {
    const relay_instance far(library_, engine::asynchronous);
    const relay_instance near(library_, engine::asynchronous, next_proxy(far.udt_port()) + patient);
    auto connection = connect_through(near.tcp_port(), service_);
    expect_both_directions_work(connection);
  }
  std::vector<int> drawn(draws);
  for (int& number : drawn) number = std::rand();
  EXPECT_EQ(drawn, promised);
}

TEST_F(library, takes_a_trailing_blank_for_an_empty_log_name) {
  const temp_directory directory;
  std::filesystem::current_path(directory.path());
  const char options[] = "--tcp_port -1 --log_name ";
  EXPECT_EQ(library_.function<decltype(ziru_zider_urivave)>("ziru_zider_urivave")(nullptr, options), -1);
  library_.log();
  EXPECT_THAT(read_file("ravo.log"), HasSubstr("[app] ziru_zider_urivave 0.0.22 (,--tcp_port -1 --log_name )\n"));
  std::filesystem::current_path("/");
}

TEST_F(library, refuses_a_start_whose_settings_it_cannot_read_and_logs_why) {
  const std::string port = "is not a port, a number from 0 to 65535";
  const std::string address = "is not an address a.b.c.d:port";
  const struct {
    std::string setting;
    std::string options;
    std::string complaint;
  } cases[] = {
      {"", "--tcp_port abc", "--tcp_port \"abc\" " + port},
      {"", "--tcp_port 19007x", "--tcp_port \"19007x\" " + port},
      {"", "--udt_port 70000", "--udt_port \"70000\" " + port},
      {"", "--next_proxy_address localhost:19002", "--next_proxy_address \"localhost:19002\" " + address},
      {"", "--next_proxy_address 127.0.0.1", "--next_proxy_address \"127.0.0.1\" " + address},
      {"", "--tcp_port=19011", "unknown option '--tcp_port=19011'"},
      {"", "--tcpport 19014", "unknown option '--tcpport'"},
      {"", "--async_mode --tcp_port", "--tcp_port needs a value"},
      {"tcp_port = 19007 # the relay's port", "", "/settings line 4: tcp_port \"19007 # the relay's port\" " + port},
      {"next_proxy_address = localhost:19002", "",
       "/settings line 4: next_proxy_address \"localhost:19002\" " + address},
      {"enable_blacklist = 1", "", "/settings line 4: enable_blacklist \"1\" is not on, true, yes, off, false or no"},
      {"udt_port 0", "", "/settings line 4: \"udt_port 0\" is not key = value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.complaint);
    // Free ports, for a start that does not refuse.
    const int id = library_.start("tcp_port=0\nudt_port=0\n" + c.setting, c.options);
    EXPECT_EQ(id, -1);
    if (id >= 0) library_.stop(id);
    EXPECT_THAT(line_with(library_.take_log(), c.complaint), testing::MatchesRegex(".* ERROR .* 0 \\[app\\] .*"));
  }
}

TEST_F(library, passes_over_a_key_that_it_does_not_know_with_a_warning) {
  const int id = library_.start("tcp_port=0\nudt_port=0\ntcpport = 19014\nlog_name = x", " --async_mode ");
  EXPECT_GE(id, 0);
  library_.stop(id);
  for (const char* key : {"4: unknown key \"tcpport\"", "5: unknown key \"log_name\""}) {
    EXPECT_THAT(line_with(library_.log(), "/settings line " + std::string(key) + " passed over"),
                testing::MatchesRegex(".*  WARN .* 0 \\[app\\] .*"));
  }
  EXPECT_THAT(library_.log(), HasSubstr("[async_ravolink] start (0,0)\n"));
}

TEST(example, relays_until_enter_is_pressed) {
  const temp_directory directory;
  const reserved_tcp_port port;
  tcp_listener service;
  const relay_process far(engine::threaded);
  const std::string options = "--udt_port 0 --tcp_port " + std::to_string(port.port()) +
                              " --next_proxy_address 127.0.0.1:" + std::to_string(far.udt_port());
  child_process host({EXAMPLE_PATH, options}, directory.path());
  ASSERT_EQ(host.read_line(), "ravolink 0.0.22 is running");
  auto connection = connect_through(port.port(), service);
  expect_both_directions_work(connection);
  host.write("\n");
  EXPECT_EQ(host.wait(), 0);
}

class careless_host : public testing::TestWithParam<std::tuple<engine, std::string>> {};

INSTANTIATE_TEST_SUITE_P(, careless_host,
                         testing::Combine(both_engines, testing::Values("exit", "unload", "stop_late", "fork")),
                         [](const auto& test) {
                           return name_of(std::get<0>(test.param)) + ('_' + std::get<1>(test.param));
                         });

TEST_P(careless_host, neither_crashes_nor_hangs) {
  const auto& [kind, manner] = GetParam();
  const temp_directory directory;
  const reserved_tcp_port port;
  tcp_listener service;
  const relay_process far(kind);
  write_file(directory / "settings", relay_ports().settings_for(kind) + "udt_port=0\n" + next_proxy(far.udt_port()) +
                                         patient + "tcp_port=" + std::to_string(port.port()));
  child_process host({CARELESS_HOST_PATH, dezizor_path, "settings", manner}, directory.path());
  ASSERT_EQ(host.read_line(), "ready");

  auto connection = connect_through(port.port(), service);
  expect_both_directions_work(connection);
  connection.server.send(payload(8 * megabyte));
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
  EXPECT_THAT(read_file(directory / "ravolink.log"), HasSubstr("stop_service ok"));
}

}  // namespace
}  // namespace support
