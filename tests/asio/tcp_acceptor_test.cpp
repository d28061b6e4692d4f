/*
 * Drives an acceptor on a running loop with real loopback clients, and checks the order of its
 * events. The fixture is the listener and turns each event into text, which the test thread takes
 * from a queue. Failures that loopback does not produce are counted in system_faults, and must be
 * set before the call that is to fail. In the expected texts, 125 is what a cancelled accept
 * reports.
 */
#include "asio/tcp_acceptor.h"

#include "asio/asio_tcp_acceptor.h"
#include "event_fixture.h"
#include "system_faults.h"

namespace gim {
namespace {

using support::tcp_stream;

class acceptor : public event_fixture<tcp_acceptor>, public tcp_acceptor_listener {
 protected:
  acceptor() {
    subject = loop->create_tcp_acceptor();
    subject->set_listener(this);
  }

  void on_socket_accept(tcp_acceptor*, tcp_socket* socket, const inet_socket_address& peer) override {
    EXPECT_TRUE(socket->is_connected());
    // Must come before the note: the text wakes the test thread, which then relies on what is in
    // kept. A socket that is not kept here is closed.
    if (keep_sockets) kept.emplace_back(socket);
    note("accepted " + peer.to_string());
  }

  void on_socket_accept_failed(tcp_acceptor*, int error) override { note("failed " + std::to_string(error)); }

  std::uint16_t open() {
    // Port 0 lets the system choose a free port, which is then read back for the clients.
    EXPECT_TRUE(subject->open(0, true));
    return subject->local_address().port();
  }

  static std::string accepted(const tcp_stream& client) { return "accepted " + client.address().to_string(); }

  bool keep_sockets = false;
  std::vector<ref_ptr<tcp_socket>> kept;
};

TEST_F(acceptor, hands_each_client_over_with_its_own_socket_and_address) {
  keep_sockets = true;
  const std::uint16_t port = open();
  auto first = tcp_stream::connect(port);
  auto second = tcp_stream::connect(port, "127.0.0.2");
  EXPECT_EQ(next_events(2), (texts{accepted(first), accepted(second)}));
  loop.run([&] {
    kept[0]->send("1", 1);
    kept[1]->send("2", 1);
    // Releasing the sockets ends both connections, which is what lets receive_all return.
    kept.clear();
  });
  EXPECT_EQ(first.receive_all(), "1");
  EXPECT_EQ(second.receive_all(), "2");
}

TEST_F(acceptor, closes_a_connection_that_the_listener_does_not_keep) {
  EXPECT_EQ(tcp_stream::connect(open()).receive_all(), "");
}

TEST_F(acceptor, reports_a_client_that_has_already_reset_without_an_address) {
  // Opening, connecting and resetting in one step holds the loop, so the acceptor first sees the
  // client when its address can no longer be had.
  loop.run([&] { tcp_stream::connect(open()).abort(); });
  EXPECT_EQ(next_event(), "accepted 0.0.0.0:0");
}

TEST_F(acceptor, fails_to_open_when_it_cannot_bind_or_listen) {
  inet_socket_address address;
  EXPECT_FALSE(subject->get_local_address(address));
  const support::tcp_listener occupant;
  EXPECT_FALSE(subject->open(occupant.port(), true));
  // Here the bind succeeds and only the listen fails, unlike with the occupied port above.
  system_faults::listens_on_a_taken_port = 1;
  EXPECT_FALSE(subject->open(0, true));
  EXPECT_TRUE(is_silent());

  const support::reserved_tcp_port reusable;
  EXPECT_FALSE(subject->open(reusable.port(), false));
  EXPECT_TRUE(subject->open(reusable.port(), true));
}

TEST_F(acceptor, keeps_one_accept_pending_however_often_it_is_opened) {
  // Each new open cancels the accept of the one before, so three opens give two failures, and the
  // client reaches the last port.
  const auto client = tcp_stream::connect(loop.run([&] {
    open();
    open();
    return open();
  }));
  EXPECT_EQ(next_events(3), (texts{"failed 125", "failed 125", accepted(client)}));
  loop.run([&] {
    subject->close();
    // A second close finds nothing pending and adds no event.
    subject->close();
  });
  EXPECT_EQ(next_event(), "failed 125");
  EXPECT_TRUE(is_silent());
  EXPECT_EQ(subject->ref_count(), 1);
}

TEST_F(acceptor, says_nothing_of_a_close_once_detached) {
  open();
  loop.run([&] { dynamic_cast<asio_tcp_acceptor&>(*subject).detach_and_close(); });
  EXPECT_TRUE(is_silent());
  EXPECT_FALSE(subject->is_open());
}

TEST_F(acceptor, pauses_after_each_failure_and_then_accepts_again) {
  const auto before = std::chrono::steady_clock::now();
  // 24 below is EMFILE, the error that these two accepts meet. The client waits in the system's
  // queue meanwhile, and is accepted on the third try.
  system_faults::accepts_without_descriptors = 2;
  const auto client = tcp_stream::connect(loop.run([&] { return open(); }));
  EXPECT_EQ(next_events(3), (texts{"failed 24", "failed 24", accepted(client)}));
  // The two pauses must add up to at least 200 ms, so that a lasting shortage does not keep the
  // loop spinning.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
}

TEST_F(acceptor, stays_closed_when_closed_inside_a_failure) {
  system_faults::accepts_without_descriptors = 1;
  // No accept is pending during a failure event, so this close adds no 125, and the acceptor does
  // not try again.
  inside_next_event = [&] { subject->close(); };
  loop.run([&] { open(); });
  EXPECT_EQ(next_event(), "failed 24");
  EXPECT_TRUE(is_silent());
  EXPECT_EQ(subject->ref_count(), 1);
}

TEST_F(acceptor, may_be_closed_and_released_inside_an_accept) {
  inside_next_event = [&] {
    // The fixture reacts before it records the text. If the close reported its cancellation at
    // once, "failed 125" would come ahead of "accepted".
    subject->close();
    subject.reset();
  };
  const auto client = tcp_stream::connect(loop.run([&] { return open(); }));
  EXPECT_EQ(next_events(2), (texts{accepted(client), "failed 125"}));
  EXPECT_TRUE(is_silent());
}

TEST_F(acceptor, takes_over_a_descriptor) {
  support::tcp_listener listening;
  const auto expected = listening.address();
  subject = loop->create_tcp_acceptor_from_handle(listening.release());
  inet_socket_address address;
  EXPECT_TRUE(subject->get_local_address(address));
  EXPECT_EQ(address, expected);
}

}  // namespace
}  // namespace gim
