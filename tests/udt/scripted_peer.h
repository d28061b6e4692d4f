#pragma once

#include <gmock/gmock.h>

#include <deque>
#include <functional>
#include <utility>

#include "udt/simulated_loop.h"
#include "udt/udt_acceptor.h"
#include "udt/udt_service_impl.h"
#include "udt/udt_socket.h"
#include "udt/wire.h"

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using wire::words;

/// An engine with an open acceptor on a simulated loop. The test plays its peer packet by packet, and its listener.
class scripted_peer : public testing::Test, public gim::tcp_socket_listener, public gim::tcp_acceptor_listener {
 protected:
  static constexpr std::uint16_t port = 9000;
  static constexpr std::uint32_t peer_id = 0x1234'5678;
  static constexpr auto tick = 200ms;
  /// Two packets short of the wrap, so that nearly every test crosses it.
  static constexpr std::uint32_t first_sequence = 0x7FFF'FFFE;
  static constexpr std::uint32_t sequence(std::uint32_t index) { return (first_sequence + index) & 0x7FFF'FFFF; }

  scripted_peer() {
    acceptor->set_listener(this);
    acceptor->open(port, false);
  }

  static words handshake(std::uint32_t destination, std::uint32_t request_type, std::uint32_t socket_id,
                         std::uint32_t cookie, std::uint32_t first = first_sequence) {
    constexpr std::uint32_t reversed_peer_ip = 0x0302'010A;
    return {wire::handshake, 0,         0,      destination,      4, 1, first, 1500, 8192,
            request_type,    socket_id, cookie, reversed_peer_ip, 0, 0, 0};
  }

  // What the peer does. Each runs the tasks that it causes.

  void say(const words& packet, const std::string& payload = {}) {
    loop->inject(port, wire::encode(packet) + payload, peer);
    loop->run_tasks();
  }
  void say_data(std::uint32_t index, const std::string& payload) { say({sequence(index), 0, 0, id()}, payload); }
  void say_ack(std::uint32_t packets) { say({wire::ack, 1, 0, id(), sequence(packets), 0, 0, 8192, 0, 0}); }
  void say_shutdown() { say({wire::shutdown, 0, 0, id()}); }

  std::uint32_t ask_for_cookie() {
    say(handshake(0, 1, peer_id, 0));
    return heard().at(0).at(wire::cookie);
  }

  /// Connects to the acceptor, which gives `socket`.
  void establish() {
    say(handshake(0, wire::minus_1, peer_id, ask_for_cookie()));
    heard();
    ASSERT_THAT(events(), ElementsAre("accept"));
  }

  /// Makes `socket` a new one that is bound to the port.
  void make_socket() {
    socket = service->create_socket();
    socket->set_listener(this);
    socket->bind_port(port);
  }

  // What happened since the last look.

  std::vector<std::string> heard_bytes() {
    std::vector<std::string> packets;
    for (auto& datagram : std::exchange(loop->sent, {})) {
      EXPECT_EQ(datagram.to, peer);
      packets.push_back(std::move(datagram.bytes));
    }
    return packets;
  }

  std::vector<words> heard() {
    std::vector<words> packets;
    for (const std::string& bytes : heard_bytes()) packets.push_back(wire::decode(bytes));
    return packets;
  }

  std::vector<std::string> events() {
    loop->run_tasks();
    return std::exchange(raised, {});
  }

  /// What the listener gets from here on, reading as it goes, with the bytes of consecutive deliveries joined.
  std::vector<std::string> read_to_the_end() {
    inside_event = [&] { socket->receive(100); };
    socket->receive(100);
    std::vector<std::string> joined;
    for (const std::string& event : events()) {
      const bool is_data = event.rfind("data ", 0) == 0;
      if (is_data && !joined.empty() && joined.back().rfind("data ", 0) == 0) {
        joined.back() += event.substr(5);
      } else {
        joined.push_back(event);
      }
    }
    inside_event = nullptr;
    return joined;
  }

  std::uint32_t id() const { return socket->native_handle(); }

  void record(std::string event) {
    raised.push_back(std::move(event));
    if (inside_event) inside_event();
  }

  void on_socket_accept(gim::tcp_acceptor*, gim::tcp_socket* accepted, const gim::inet_socket_address& from) override {
    EXPECT_EQ(from, peer);
    EXPECT_TRUE(accepted->is_connected());
    socket = accepted;
    socket->set_listener(this);
    record("accept");
  }
  void on_socket_connect(gim::tcp_socket*) override { record("connect"); }
  void on_socket_connect_failed(gim::tcp_socket*, int error) override { record("failed " + std::to_string(error)); }
  void on_socket_error(gim::tcp_socket*, int error) override { record("error " + std::to_string(error)); }
  void on_socket_sent(gim::tcp_socket*, std::size_t bytes) override { record("sent " + std::to_string(bytes)); }
  void on_socket_receive(gim::tcp_socket*, const std::uint8_t* data, std::size_t size) override {
    record("data " + std::string(data, data + size));
  }

  gim::inet_socket_address peer{htonl(0x0A01'0203), 7000};
  gim::ref_ptr<simulated_loop> loop = new simulated_loop;
  /// What the service draws next, before it goes on with numbers of its own.
  std::deque<std::uint32_t> draws;
  gim::unpredictable_numbers own_draws;
  gim::ref_ptr<udt_service_impl> service = udt_service_impl::create(
      loop.get(), [this] { return loop->now(); },
      [this] {
        if (draws.empty()) return own_draws();
        const std::uint32_t next = draws.front();
        draws.pop_front();
        return next;
      });
  gim::ref_ptr<udt_acceptor> acceptor = service->create_acceptor();
  gim::ref_ptr<gim::tcp_socket> socket;
  std::vector<std::string> raised;
  std::function<void()> inside_event;
};

/// The same, with the peer connected to the acceptor already.
class connected_peer : public scripted_peer {
 protected:
  void SetUp() override { establish(); }
};
