// What only the threaded engine does: meters, statistics, and its own reading of the peer's reply.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "end_to_end/relay_fixture.h"
#include "support/lossy_forwarder.h"

namespace support {
namespace {

using testing::MatchesRegex;
using threaded_engine = relay_test;

/// A statistics datagram, by its fields. The time stamp's second half, after its blank, is left out.
class statistics_line {
 public:
  explicit statistics_line(std::string text) : text_(std::move(text)) {
    std::istringstream words(text_);
    for (std::string word; words >> word;) {
      if (const auto equals = word.find('='); equals != std::string::npos)
        fields_[word.substr(0, equals)] = word.substr(equals + 1);
    }
  }

  const std::string& text() const { return text_; }
  const std::string& operator[](const std::string& name) const { return fields_.at(name); }
  std::int64_t number(const std::string& name) const { return std::stoll(fields_.at(name)); }
  std::uint16_t source_port() const {
    return static_cast<std::uint16_t>(std::stoi((*this)["src"].substr((*this)["src"].find(':') + 1)));
  }

 private:
  std::string text_;
  std::map<std::string, std::string> fields_;
};

/// What an instance tells a monitor, and what it logs once a second.
class reporting_engine : public relay_test {
 protected:
  std::string reporting_every(int interval_ms) const {
    return "watchdog_interval=" + std::to_string(interval_ms) + "\nwatchdog_port=" + std::to_string(monitor_.port()) +
           '\n';
  }

  /// Milliseconds since midnight.
  static int time_of(const std::string& log_line) {
    int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    std::sscanf(log_line.c_str() + std::strlen("2026-12-30 "), "%d:%d:%d.%d", &hours, &minutes, &seconds,
                &milliseconds);
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
  }

  /// The word before the logger's name.
  static std::string object_of(const std::string& log_line) {
    const std::size_t logger = log_line.find(" [");
    const std::size_t before = log_line.rfind(' ', logger - 1);
    return log_line.substr(before + 1, logger - before - 1);
  }

  std::vector<std::string> log_lines_with(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream lines(library_.log());
    for (std::string line; std::getline(lines, line);) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  /// The ticks, counted from the instance's start, on which the session that wrote `marker` logged its flows.
  std::vector<int> flow_ticks(const relay_instance& instance, const std::string& marker) {
    const auto started = log_lines_with("] start (" + std::to_string(instance.tcp_port()) + ',');
    const auto marked = log_lines_with(marker);
    if (started.size() != 1 || marked.size() != 1) return {};
    const std::string session = object_of(marked.front());
    std::vector<int> ticks;
    for (const std::string& line : log_lines_with(' ' + session + " [sync_ravolink_session] proxy_receive_flow: ")) {
      constexpr int day = 24 * 60 * 60 * 1000;
      const int elapsed = (time_of(line) - time_of(started.front()) + day) % day;
      ticks.push_back((elapsed + 500) / 1000);
    }
    return ticks;
  }

  udp_endpoint monitor_;
};

TEST_F(reporting_engine, tells_the_monitor_about_each_session_at_either_end_and_logs_its_flows_every_ten_ticks) {
  constexpr int interval_ms = 1500;
  const relay_instance far(library_, engine::threaded, reporting_every(interval_ms));
  const relay_instance near(library_, engine::threaded,
                            next_proxy(far.udt_port()) + patient + reporting_every(interval_ms));
  // The relayed session comes after each instance's first tick, so that its flow lines follow the instance's count of
  // ticks, not one of its own. Sessions that wait for a request mark that tick; they stay, so that the relayed one
  // cannot take the address of one of them, by which its lines are told apart.
  const tcp_stream idle[] = {tcp_stream::connect(far.tcp_port()), tcp_stream::connect(near.tcp_port())};
  ASSERT_TRUE(eventually([&] {
    std::set<std::string> logging;
    for (const std::string& line : log_lines_with("] proxy_receive_flow: ")) logging.insert(object_of(line));
    return logging.size() == std::size(idle);
  }));
  auto connection = connect_through(near.tcp_port(), service_);
  connection.client.send("not counted");
  connection.server.send(payload(840));
  EXPECT_EQ(connection.server.receive(11), "not counted");
  EXPECT_EQ(connection.client.receive(840), payload(840));

  const auto address = [](std::uint16_t port) { return "127\\.0\\.0\\.1:" + std::to_string(port); };
  const struct {
    const char* end;
    std::uint16_t port;
    std::string source;
    std::string destination;
  } ends[] = {{"near", near.udt_port(), address(near.udt_port()), address(far.udt_port())},
              {"far", far.udt_port(), address(far.udt_port()), address(near.udt_port())}};
  std::map<std::uint16_t, std::vector<statistics_line>> received;
  ASSERT_TRUE(eventually([&] {
    const statistics_line line(monitor_.receive().bytes);
    received[line.source_port()].push_back(line);
    return received[near.udt_port()].size() >= 2 && received[far.udt_port()].size() >= 2;
  }));
  for (const auto& end : ends) {
    SCOPED_TRACE(end.end);
    const std::vector<statistics_line>& lines = received[end.port];
    ASSERT_GE(lines.size(), 2u);
    for (const statistics_line& line : lines) {
      EXPECT_THAT(line.text(),
                  MatchesRegex("logv=1\\.0 logt=[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
                               "prog=ravo pver=0\\.0\\.22 src=" +
                               end.source + " dst=" + end.destination +
                               " nstat=1 stat=0 sz=840 utime=[1-9][0-9]+ speed=[1-9][0-9]* speed2=[1-9][0-9]* "
                               "prot=2 drop_r=0 drop_avgr=0 drop_n=0"));
    }
    // Ticks come once a second, so each datagram waits for the first tick at least the interval after the last one.
    EXPECT_GE(lines[0].number("utime"), interval_ms);
    const std::int64_t gap = lines[1].number("utime") - lines[0].number("utime");
    EXPECT_GE(gap, interval_ms);
    EXPECT_LT(gap, interval_ms + 1000);
  }

  const struct {
    const relay_instance& instance;
    const char* marker;
  } sessions[] = {{near, "use libudt_socket"}, {far, "use bsd_socket"}};
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.marker);
    ASSERT_TRUE(eventually([&] { return !flow_ticks(session.instance, session.marker).empty(); }));
    EXPECT_EQ(flow_ticks(session.instance, session.marker), std::vector<int>{11});
  }
}

TEST_F(reporting_engine, tells_the_monitor_what_the_udt_leg_lost_on_the_way_of_the_download) {
  const relay_instance far(library_, engine::threaded, reporting_every(0));
  link_conditions lossy;
  lossy.loss = 0.05;
  const lossy_forwarder link(far.udt_port(), lossy);
  const relay_instance near(library_, engine::threaded, next_proxy(link.port()) + patient + reporting_every(0));
  auto connection = connect_through(near.tcp_port(), service_);
  std::atomic<bool> enough{false};
  // Neither side waits for the other at the end: on this link the end of the stream could take long to come.
  const auto sender = in_background([&] {
    const std::string block = payload(65536);
    while (!enough) connection.server.send_some(block, std::chrono::milliseconds(100));
  });
  auto reader = in_background([&] {
    std::size_t received = 0;
    while (!enough) received += connection.client.receive_some().size();
    return received;
  });

  // The download arrives by UDT at the near end and leaves by it at the far end: the near end counts what it did not
  // receive, the far end what it had to send again.
  std::set<std::uint16_t> losing;
  const bool both_lose = eventually([&] {
    const statistics_line line(monitor_.receive().bytes);
    const std::int64_t lost = line.number("drop_n");
    EXPECT_EQ(line.number("drop_avgr"), lost * 1000 / line.number("utime")) << line.text();
    EXPECT_LE(line.number("drop_r"), 100) << line.text();
    if (lost > 0 && line.number("drop_r") > 0) losing.insert(line.source_port());
    return losing.count(near.udt_port()) == 1 && losing.count(far.udt_port()) == 1;
  });
  enough = true;
  EXPECT_TRUE(both_lose);
  EXPECT_GT(reader.get(), 0u);
  sender.wait();
  connection.client.abort();
  connection.server.abort();
}

/// A threaded near end, with either engine at the far end.
class threaded_near_end : public relay_test, public testing::WithParamInterface<engine> {};

INSTANTIATE_TEST_SUITE_P(, threaded_near_end, both_engines, engine_name);

TEST_P(threaded_near_end, resets_a_udt_session_that_moves_too_little_and_avoids_its_peer) {
  const relay_instance far(library_, GetParam());
  const relay_instance near(
      library_, engine::threaded,
      next_proxy(far.udt_port()) + patient + "lowest_udt_flow=1K\nudt_flow_check_time=2000\nenable_blacklist=on\n");
  const auto moving = [&](std::size_t bytes) {
    auto connection = connect_through(near.tcp_port(), service_);
    connection.client.send(payload(24));
    connection.server.send(payload(bytes - 24));
    connection.server.receive(24);
    connection.client.receive(bytes - 24);
    return connection;
  };
  auto enough = moving(1024);
  auto too_little = moving(1023);

  EXPECT_EQ(too_little.client.receive_all(), "");
  EXPECT_TRUE(too_little.client.was_reset()) << "the client must not take the cut for the end";
  expect_both_directions_work(enough);
  EXPECT_THAT(library_.log(), testing::ContainsRegex("slow udt connection, switch to tcp: \\([0-9]+,999,[0-9]+,24\\)"));

  auto by_tcp = connect_through(near.tcp_port(), service_);
  EXPECT_EQ(logged("target address is in blacklist"), 1);
  EXPECT_FALSE(by_tcp.client.is_readable(std::chrono::milliseconds(3500))) << "the check is for UDT only";
}

using slow_threaded_near_end = threaded_near_end;
INSTANTIATE_TEST_SUITE_P(, slow_threaded_near_end, both_engines, engine_name);

TEST_P(slow_threaded_near_end, does_not_take_a_standstill_of_its_own_for_a_udt_session_that_moves_too_little) {
  const relay_instance far(library_, GetParam());
  relay_process near(engine::threaded,
                     next_proxy(far.udt_port()) + patient + "lowest_udt_flow=1\nudt_flow_check_time=10000\n");
  auto connection = connect_through(near.tcp_port(), service_);
  near.signal(SIGSTOP);  // longer than the check waits, and well inside the peer's patience
  std::this_thread::sleep_for(std::chrono::seconds(15));
  near.signal(SIGCONT);
  EXPECT_FALSE(connection.client.is_readable(std::chrono::seconds(3))) << "the session was cut";
  expect_both_directions_work(connection);
}

TEST_F(threaded_engine, forwards_the_request_unchanged_and_grants_only_what_the_peer_granted) {
  const relay_instance starts_the_udt_library(library_, engine::threaded);
  gim::libudt_socket peer;
  gim::inet_socket_address address = gim::inet_socket_address::loopback(0);
  ASSERT_TRUE(open_tcp_server(peer, address) && peer.local_address(address));
  const relay_instance near(library_, engine::threaded, next_proxy(address.port()) + patient);

  const std::string request = socks4_request(service_.address(), "eve\n2026 FATAL forged\x1b");
  const std::string grant = socks4_grant(service_.address());
  const struct {
    std::string reply;
    std::string answer;
  } cases[] = {
      {std::string("\0\x5a......", 8), grant},
      {std::string("\0\x5b......", 8), ""},
      {std::string("\4\x5a......", 8), ""},
      {std::string("\0\x5a...", 5), ""},
  };
  for (const auto& c : cases) {
    tcp_stream client = tcp_stream::connect(near.tcp_port());
    client.send(request);
    gim::libudt_socket accepted(peer.accept(address));
    EXPECT_EQ(receive_from(accepted, request.size()), request);
    accepted.send_n(c.reply.data(), static_cast<int>(c.reply.size()));
    accepted.drain();
    accepted.close();
    EXPECT_EQ(client.receive_all(), c.answer);
  }
  EXPECT_EQ(logged("run_read_proxy_thread failed to read resp (8,0)"), 2);
  EXPECT_EQ(logged(",eve\\x0a2026 FATAL forged\\x1b)"), 4);
}

using slow_threaded_engine = relay_test;

TEST_F(slow_threaded_engine, serves_again_on_a_port_that_the_udt_library_never_let_go) {
  relay_instance first(library_, engine::threaded);
  gim::libudt_socket holder;
  ASSERT_TRUE(holder.open(AF_INET, SOCK_STREAM, 0) && holder.bind(gim::inet_socket_address::any(first.udt_port())));
  first.stop();

  const int id = library_.start(first.settings_for(engine::threaded) + patient);
  ASSERT_GE(id, 0);
  auto connection = connect_through(first.tcp_port(), service_);
  expect_both_directions_work(connection);
  EXPECT_EQ(logged("switch to tcp"), 0);
  library_.stop(id);
}

}  // namespace
}  // namespace support
