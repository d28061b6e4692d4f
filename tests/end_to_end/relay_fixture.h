#pragma once

#include <gmock/gmock.h>
#include <sys/socket.h>

#include <future>

#include "proxy/libudt_socket.h"
#include "support/payload.h"
#include "support/process_usage.h"
#include "support/relay.h"
#include "support/socks4_client.h"

namespace support {

using testing::HasSubstr;
using testing::Not;

inline constexpr std::size_t megabyte = 1'000'000;

/// For tests that are not about slow connects: on a busy machine one must not be mistaken for a bad peer.
inline const std::string patient = "udt_connect_time_limit=10000\n";
/// Every UDT connect counts as slow, so the instance goes by TCP without a wait.
inline const std::string impatient = "udt_connect_time_limit=-1\n";

inline const auto both_engines = testing::Values(engine::threaded, engine::asynchronous);
inline const auto engine_name = [](const auto& test) -> std::string { return name_of(test.param); };

/// The engines at the near and at the far end of a hop.
using pairing = std::tuple<engine, engine>;
inline const auto all_pairings = testing::Combine(both_engines, both_engines);
inline const auto pairing_name = [](const auto& test) {
  return std::string(name_of(std::get<0>(test.param))) + "_to_" + name_of(std::get<1>(test.param));
};

template <class Call>
auto in_background(Call call) {
  return std::async(std::launch::async, std::move(call));
}

/// Sends `bytes` and closes, on a thread of its own.
inline std::future<void> send_and_close(tcp_stream stream, std::string bytes) {
  return in_background([stream = std::move(stream), bytes = std::move(bytes)]() mutable {
    EXPECT_TRUE(stream.send(bytes));
    stream.close();
  });
}

/// Sends `bytes` and ends the sending side, on a thread of its own, and leaves `stream` open to receive.
inline std::future<void> send_and_end(tcp_stream& stream, std::string bytes) {
  return in_background([&stream, bytes = std::move(bytes)] {
    EXPECT_TRUE(stream.send(bytes));
    shutdown(stream.handle(), SHUT_WR);
  });
}

/// Sends until every buffer on the way is full, and returns what went out.
inline std::string fill(tcp_stream& stream) {
  const std::string block = payload(megabyte + 1);
  std::string sent;
  while (const std::size_t count =
             stream.send_some(std::string_view(block).substr(sent.size() % block.size()), std::chrono::seconds(1))) {
    sent.append(block, sent.size() % block.size(), count);
    if (sent.size() > 200 * megabyte) throw std::runtime_error("nothing holds the sender back");
  }
  return sent;
}

/// `size` bytes from a peer on the UDT library, or fewer when they do not come in time: then the peer is closed.
inline std::string receive_from(gim::libudt_socket& peer, std::size_t size) {
  std::string bytes(size, '\0');
  auto receiving = in_background([&] { return peer.receive_n(bytes.data(), static_cast<int>(size)); });
  if (receiving.wait_for(patience) != std::future_status::ready) peer.close();  // which ends the wait
  bytes.resize(static_cast<std::size_t>(std::max(receiving.get(), 0)));
  return bytes;
}

inline void expect_both_directions_work(relayed_connection& connection) {
  connection.client.send("ping");
  EXPECT_EQ(connection.server.receive(4), "ping");
  connection.server.send("pong");
  EXPECT_EQ(connection.client.receive(4), "pong");
}

/// Sends each of the `socks4a_requests` through the relay to `service`, which gets nothing of the host name and every
/// byte after it.
inline void expect_socks4a_requests_to_bring_only_their_payload(std::uint16_t relay_port, tcp_listener& service,
                                                                const char* from = "127.0.0.1") {
  // More than the smallest relay buffer holds, which a request's last read may bring besides the host name.
  const std::string payload = support::payload(300);
  for (const auto& [name, writes] : socks4a_requests(service.port(), payload)) {
    SCOPED_TRACE(name);
    tcp_stream client = tcp_stream::connect(relay_port, from);
    ASSERT_TRUE(client.send_in_pieces(writes));
    expect_grant(client, socks4a_marker(service.port()));
    tcp_stream server = service.accept();
    server.send("pong");
    EXPECT_EQ(client.receive(4), "pong");
    client.close();
    EXPECT_EQ(difference(server.receive_all(), payload), "");
  }
}

/// A stop that lingered for a peer would take minutes; one that does not, milliseconds.
inline void expect_prompt_stop(relay_instance& instance) {
  const auto start = std::chrono::steady_clock::now();
  instance.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

class relay_test : public testing::Test {
 protected:
  ~relay_test() override {
    constexpr std::size_t shown = 8000;
    if (!HasFailure()) return;
    const std::string& log = library_.log();
    std::cout << "The end of the log:\n" << log.substr(log.size() - std::min(log.size(), shown));
  }

  int logged(const std::string& text) { return count_of(library_.log(), text); }
  [[nodiscard]] bool comes_to_log(const std::string& text, int times = 1) {
    return eventually([&] { return logged(text) >= times; });
  }

  relay_library library_;
  tcp_listener service_;
};

/// A hop of two relays in one pairing of the engines: the near one, which the client reaches, and the far one.
class pairing_test : public relay_test, public testing::WithParamInterface<pairing> {
 protected:
  const engine near_engine_ = std::get<0>(GetParam());
  const engine far_engine_ = std::get<1>(GetParam());
};

}  // namespace support
