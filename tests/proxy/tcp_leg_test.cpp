#include "proxy/tcp_leg.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <vector>

#include "proxy/bsd_socket.h"
#include "support/payload.h"
#include "support/plain_sockets.h"

namespace {

using namespace std::chrono_literals;

/// A connection of the system's, with our end as a relay's TCP leg.
struct leg_and_peer {
  leg_and_peer() : peer(support::tcp_stream::connect(listener.port())), leg(listener.accept()) {
    arm_tcp_leg(leg.handle());
  }

  /// Sends what the buffers of both ends take, and returns how much that was.
  std::size_t fill() {
    const std::string block = support::payload(65536);
    std::size_t sent = 0;
    for (ssize_t count = 0; (count = send(leg.handle(), block.data(), block.size(), MSG_DONTWAIT)) > 0;) sent += count;
    return sent;
  }

  support::tcp_listener listener;
  support::tcp_stream peer;
  support::tcp_stream leg;
};

TEST(tcp_leg, a_drain_is_delivered_once_the_peer_acknowledged_every_byte_and_the_end_and_lost_after_a_reset) {
  for (const bool peer_reads : {true, false}) {
    SCOPED_TRACE(peer_reads ? "the peer reads" : "the peer resets");
    leg_and_peer connection;
    const std::size_t sent = connection.fill();
    // Everything waits in the peer's system, acknowledged, or in ours: a hang-up must not pass for either outcome.
    ASSERT_TRUE(gim::end_sending(connection.leg.handle()));
    EXPECT_EQ(delivery_of_end(connection.leg.handle()), delivery::pending);
    if (peer_reads) {
      EXPECT_EQ(connection.peer.receive(sent).size(), sent);
      EXPECT_EQ(connection.peer.receive_all(), "");
    } else {
      connection.peer.abort();
    }
    const delivery expected = peer_reads ? delivery::delivered : delivery::lost;
    EXPECT_TRUE(support::eventually([&] { return delivery_of_end(connection.leg.handle()) == expected; }));
    EXPECT_EQ(gim::was_reset(connection.leg.handle(), /*sending_ended=*/true), !peer_reads);
  }
}

TEST(tcp_leg, an_idle_drain_is_delivered_once_the_end_is_acknowledged) {
  leg_and_peer connection;
  ASSERT_TRUE(gim::end_sending(connection.leg.handle()));
  EXPECT_TRUE(support::eventually([&] { return delivery_of_end(connection.leg.handle()) == delivery::delivered; }));
  EXPECT_EQ(connection.peer.receive_all(), "");
  connection.peer.close();
  EXPECT_TRUE(connection.leg.is_readable(support::patience));
  EXPECT_FALSE(gim::was_reset(connection.leg.handle(), /*sending_ended=*/true)) << "both ended in good order";
}

TEST(tcp_leg, no_end_goes_out_on_a_connection_that_the_peer_reset_after_acknowledging_every_byte) {
  // The system then shows nothing waiting, as after an orderly end of both sides; only the end's fate tells them apart.
  leg_and_peer connection;
  ASSERT_TRUE(connection.leg.send("acknowledged, then reset"));
  EXPECT_TRUE(support::eventually([&] { return unacknowledged_bytes(connection.leg.handle()) == 0; }));
  connection.peer.abort();
  EXPECT_TRUE(support::eventually([&] { return !gim::is_standing(connection.leg.handle()); }));
  EXPECT_FALSE(gim::end_sending(connection.leg.handle()));
  gim::ref_ptr<gim::bsd_socket> socket = new gim::bsd_socket(connection.leg.release());
  EXPECT_FALSE(socket->drain()) << "a reset is no delivery";
}

TEST(tcp_leg, an_armed_leg_resets_its_peer_unless_it_is_closed_in_good_order) {
  const struct {
    const char* name;
    void (*end)(gim::ref_ptr<gim::bsd_socket>& socket);
    bool reset;
  } cases[] = {
      {"close", [](gim::ref_ptr<gim::bsd_socket>& socket) { socket->close(); }, false},
      {"abort", [](gim::ref_ptr<gim::bsd_socket>& socket) { socket->abort(); }, true},
      {"dropped", [](gim::ref_ptr<gim::bsd_socket>& socket) { socket.reset(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    leg_and_peer connection;
    gim::ref_ptr<gim::bsd_socket> socket = new gim::bsd_socket(connection.leg.release());
    c.end(socket);
    EXPECT_EQ(connection.peer.receive_all(), "");
    EXPECT_EQ(connection.peer.was_reset(), c.reset);
  }
}

TEST(delivery_watch, gives_up_once_what_waits_has_not_shrunk_for_10_s_of_the_time_that_the_relay_ran) {
  constexpr std::int64_t patience = std::chrono::milliseconds(delivery_watch::patience).count();
  const struct {
    const char* name;
    /// Looks every 50 ms from 0; `standstill_at` and `standstill_ms` leave out the looks of one gap.
    std::int64_t (*waiting)(std::int64_t ms);
    std::int64_t standstill_at_ms;
    std::int64_t standstill_ms;
    std::int64_t over_at_ms;  // -1 for not within two minutes of looks
  } cases[] = {
      {"shrinking", [](std::int64_t ms) { return 1'000'000 - ms; }, -1, 0, -1},
      {"stuck", [](std::int64_t) { return std::int64_t{1000}; }, -1, 0, patience},
      {"delivered", [](std::int64_t ms) { return ms < 3000 ? std::int64_t{1000} : 0; }, -1, 0, 3000},
      // The first look after the standstill of 70 s comes at 75 s; 5 s of patience were spent before it.
      {"stuck across a standstill", [](std::int64_t) { return std::int64_t{1000}; }, 5000, 70'000,
       75'000 + patience - 5000},
      {"stuck across a gap that the loop can cause", [](std::int64_t) { return std::int64_t{1000}; }, 5000, 1000,
       patience},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delivery_watch watch;
    std::int64_t over_ms = -1;
    for (std::int64_t ms = 0; ms <= 120'000 && over_ms < 0; ms += 50) {
      if (c.standstill_at_ms >= 0 && ms > c.standstill_at_ms && ms < c.standstill_at_ms + c.standstill_ms) continue;
      if (watch.is_over(c.waiting(ms), ms)) over_ms = ms;
    }
    EXPECT_EQ(over_ms, c.over_at_ms);
  }
}

}  // namespace
