/*
 * Drives one socket on a running loop against a plain blocking peer, and checks which events each
 * operation yields and in what order. Operations start on the loop's thread; the fixture, as
 * listener, queues each event as text for the test thread. Steps put into one loop.run cannot be
 * interrupted by a completion, and many expected orders rest on that. A reaction set in
 * inside_next_event runs within the event, before its text is queued, to show that the socket may
 * be used, closed or released there. In the expected texts, 125 marks a cancelled operation and 2
 * the end of the stream.
 */
#include "asio/tcp_socket.h"

#include <arpa/inet.h>
#include <poll.h>

#include <functional>

#include "asio/tcp_state.h"
#include "event_fixture.h"
#include "support/payload.h"

namespace gim {
namespace {

/// More than the system buffers for a peer that does not read.
constexpr std::size_t too_much = 16 << 20;

class tcp : public event_fixture<tcp_socket>, public tcp_socket_listener {
 protected:
  tcp() {
    subject = loop->create_tcp_socket();
    subject->set_listener(this);
  }

  void on_socket_connect(tcp_socket*) override { note("connected"); }
  void on_socket_connect_failed(tcp_socket*, int error) override { note("connect failed " + std::to_string(error)); }
  void on_socket_error(tcp_socket*, int error) override { note("error " + std::to_string(error)); }
  void on_socket_sent(tcp_socket*, std::size_t bytes) override { note("sent " + std::to_string(bytes)); }
  void on_socket_receive(tcp_socket*, const std::uint8_t* data, std::size_t size) override {
    react();  // before the bytes are looked at, which must survive whatever it does
    note("received " + std::string(data, data + size));
  }

  // Returns the server's end of a fresh connection. Call it off the loop's thread, since it waits
  // for an event that the loop must deliver.
  support::tcp_stream connect() {
    EXPECT_TRUE(loop.run([&] { return subject->connect(server.address()); }));
    EXPECT_EQ(next_event(), "connected");
    return server.accept();
  }

  // The bytes need to last only for the call, as the socket keeps its own copy.
  bool send(const std::string& bytes) { return subject->send(bytes.data(), bytes.size()); }

  /// Holds the loop until the system has news for the socket, so that the next operation completes as it starts.
  void await_news() {
    // poll reports errors and hang-ups unasked, so a refused connect or a reset ends the wait just
    // as readable data does.
    pollfd watched{subject->native_handle(), POLLIN, 0};
    EXPECT_EQ(poll(&watched, 1, std::chrono::milliseconds(support::patience).count()), 1);
  }

  support::tcp_listener server;
};

TEST_F(tcp, connects_and_knows_both_ends) {
  inet_socket_address local;
  inet_socket_address remote;
  EXPECT_EQ(subject->native_handle(), -1);
  // Before the first connect there is no descriptor, so neither address can be read and no port
  // bound.
  EXPECT_FALSE(subject->get_local_address(local) || subject->get_remote_address(remote) || subject->bind_port(0));

  const auto peer = connect();
  loop.run([&] {
    // An address of the wrong family is turned down before the standing connection is touched.
    EXPECT_FALSE(subject->connect(foreign_address()));
    EXPECT_TRUE(subject->is_open() && subject->is_connected());
    EXPECT_TRUE(subject->get_local_address(local) && subject->get_remote_address(remote));
  });
  EXPECT_EQ(remote, server.address());
  EXPECT_TRUE(local.is_valid());
  EXPECT_NE(local, remote);
}

TEST_F(tcp, reports_a_refused_connect_whatever_was_started_meanwhile) {
  const support::reserved_tcp_port nobody;
  loop.run([&] {
    subject->connect(inet_socket_address::loopback(nobody.port()));
    // The refusal has arrived before the next two operations start, yet its event must still come
    // first.
    await_news();
    send("early");
    subject->receive(10);
  });
  EXPECT_EQ(next_event(), "connect failed 111");
  // The early send yields no event of its own; only the receive reports.
  EXPECT_EQ(next_event(), "error 2") << "the connection never stood, so its stream is over";
  EXPECT_TRUE(is_silent());
  EXPECT_TRUE(subject->is_open());
  EXPECT_FALSE(subject->is_connected() || subject->is_sending() || subject->is_receiving());
}

TEST_F(tcp, drops_a_send_but_keeps_a_receive_from_before_the_connection_stood) {
  loop.run([&] {
    // True says only that the bytes were not refused. They are dropped without an event, as are
    // those sent while connecting.
    EXPECT_TRUE(send("without a descriptor"));
    EXPECT_FALSE(subject->is_sending());
    subject->connect(server.address());
    EXPECT_TRUE(send("while connecting"));
    subject->receive_n(2);
    // Sent inside the connected event, when the connection stands, and so the first bytes that the
    // peer sees.
    inside_next_event = [&] { send("in time"); };
  });
  EXPECT_EQ(next_events(2), (texts{"connected", "sent 7"}));
  auto peer = server.accept();
  EXPECT_EQ(peer.receive(7), "in time");
  peer.send("abc");
  EXPECT_EQ(next_event(), "received ab");
}

TEST_F(tcp, receives_at_most_or_exactly_what_was_asked_for) {
  auto peer = connect();
  const auto receive = [&](void (tcp_socket::*how)(std::size_t), std::size_t size) {
    loop.run([&] {
      (*subject.*how)(size);
      EXPECT_TRUE(subject->is_receiving());
    });
  };
  peer.send("abcde");
  // A receive of nothing completes with no bytes and leaves the stream as it was.
  receive(&tcp_socket::receive, 0);
  EXPECT_EQ(next_event(), "received ");
  receive(&tcp_socket::receive, 3);
  EXPECT_EQ(next_event(), "received abc");
  // Only "de" is left of the first five bytes, so an exact read of 4 waits; "fg" then completes
  // it, and "hij" stays behind.
  receive(&tcp_socket::receive_n, 4);
  EXPECT_TRUE(is_silent());
  peer.send("fghij");
  EXPECT_EQ(next_event(), "received defg");

  peer.close();
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The first attempt finds the three bytes "hij" and then the end. An exact read does not hand
    // over a part, so it reports the end just as the later attempts do.
    receive(&tcp_socket::receive_n, 8);
    EXPECT_EQ(next_event(), "error 2");
  }
  EXPECT_TRUE(subject->is_open());
  EXPECT_FALSE(subject->is_connected() || subject->is_receiving());

  loop.run([&] { subject->close(); });
  // Even on a closed socket the call only starts the operation: is_receiving holds until the error
  // arrives as an event.
  receive(&tcp_socket::receive, 1);
  EXPECT_EQ(next_event(), "error 9");
}

TEST_F(tcp, leaves_the_listeners_bytes_alone_when_it_receives_again) {
  auto peer = connect();
  peer.send("onetwo");
  loop.run([&] {
    subject->receive(3);
    // Starts before the listener has looked at "one", so the new read must not write over the
    // bytes just delivered.
    inside_next_event = [&] { subject->receive(3); };
  });
  EXPECT_EQ(next_events(2), (texts{"received one", "received two"}));
}

TEST_F(tcp, writes_copies_of_its_buffers_whole_and_in_order) {
  auto peer = connect();
  const std::string large = support::payload(too_much);
  loop.run([&] {
    // These strings are gone before the large write ends, so the socket must have copied them.
    for (const std::string& bytes : {large, std::string(), std::string("end")}) send(bytes);
    inside_next_event = [&] {
      // The large buffer is done; the empty one and "end" still wait. The "!" then goes behind
      // them.
      EXPECT_EQ(subject->send_queue_size(), 2);
      subject->send_bytes("!", 1);
    };
  });
  // The peer has to read first: the large write cannot finish until it does, and waiting for the
  // events before that would not end.
  EXPECT_EQ(support::difference(peer.receive(too_much + 4), large + "end!"), "");
  EXPECT_EQ(next_events(4), (texts{"sent " + std::to_string(too_much), "sent 0", "sent 3", "sent 1"}));
}

TEST_F(tcp, refuses_buffers_beyond_its_limit) {
  auto peer = connect();
  loop.run([&] {
    // Runs within one step of the loop, so no write completes meanwhile and the queue only grows.
    const auto accepted_of_100 = [&] {
      int accepted = 0;
      for (int i = 0; i < 100; ++i) accepted += send("x") ? 1 : 0;
      return accepted;
    };
    // A limit of 0 still admits 16 buffers. Raising it to 20 admits 4 more, and -1 lifts it for
    // the remaining 100, which makes 120.
    subject->set_max_send_queue(0);
    EXPECT_EQ(accepted_of_100(), 16);
    subject->set_max_send_queue(20);
    EXPECT_EQ(accepted_of_100(), 4);
    subject->set_max_send_queue(-1);
    EXPECT_EQ(accepted_of_100(), 100);
  });
  // Waits until the writes are done, because a close would cancel what is left of them.
  next_events(120);
  loop.run([&] { subject->close(); });
  EXPECT_EQ(peer.receive_all(), std::string(120, 'x'));
}

TEST_F(tcp, reports_each_failed_write_once_and_raises_no_signal) {
  connect().abort();
  // The first write meets the reset itself, and later ones a connection known to be broken. The
  // system would raise SIGPIPE for such a write, which ends the process unless suppressed.
  for (const char* expected : {"error 104", "error 32", "error 32"}) {
    loop.run([&] {
      await_news();
      // Three sends give one event: the first failure also discards those queued behind it.
      for (int i = 0; i < 3; ++i) send("lost");
    });
    EXPECT_EQ(next_event(), expected);
    EXPECT_TRUE(is_silent());
    EXPECT_FALSE(subject->is_sending() || subject->is_connected());
  }
}

TEST_F(tcp, reports_what_a_close_cancels_unless_it_was_detached) {
  const auto start_transfers = [&] {
    subject->receive(10);
    send(std::string(too_much, 'x'));
    send("queued");
  };
  const auto first = connect();
  loop.run([&] {
    start_transfers();
    subject->close();
  });
  // One event is for the read and one for the write under way; the queued buffer goes without its
  // own.
  EXPECT_EQ(next_events(2), (texts{"error 125", "error 125"}));

  const auto second = connect();
  loop.run([&] {
    start_transfers();
    subject->detach_and_close();
  });
  EXPECT_TRUE(is_silent());
  // Cancelled operations still hold the socket until the loop has dealt with them, after which
  // only the fixture's reference is left.
  EXPECT_TRUE(support::eventually([&] { return subject->ref_count() == 1; }));
}

TEST_F(tcp, ends_with_a_reset_on_an_abort_and_with_an_end_of_stream_on_a_close_however_it_is_armed) {
  for (const bool armed : {false, true}) {
    for (const bool abortive : {true, false}) {
      SCOPED_TRACE(std::string(abortive ? "abort" : "close") + (armed ? ", armed to reset" : ""));
      auto peer = connect();
      loop.run([&] {
        if (armed) set_reset_on_close(subject->native_handle(), true);
        subject->receive(10);
        // The call decides how the connection ends, whatever the descriptor was armed for.
        abortive ? subject->abort() : subject->close();
      });
      EXPECT_EQ(next_event(), "error 125");
      EXPECT_EQ(peer.receive_all(), "");
      // receive_all returns nothing after a reset and after an orderly end alike, so only this
      // tells them apart.
      EXPECT_EQ(peer.was_reset(), abortive);
      EXPECT_FALSE(subject->is_open());
    }
  }
}

TEST_F(tcp, when_dropped_resets_a_connection_armed_to_reset_and_ends_any_other) {
  for (const bool armed : {false, true}) {
    SCOPED_TRACE(armed ? "armed" : "not armed");
    auto peer = connect();
    loop.run([&] {
      if (armed) set_reset_on_close(subject->native_handle(), true);
      subject->reset_listener();
      // Drops the fixture's reference without a close, so here the descriptor's own setting
      // decides what the peer sees.
      subject = loop->create_tcp_socket();
      subject->set_listener(this);
    });
    EXPECT_EQ(peer.receive_all(), "");
    EXPECT_EQ(peer.was_reset(), armed);
  }
}

TEST_F(tcp, reads_an_end_of_both_sides_after_its_own_as_an_end_of_stream) {
  // The system shows a connection closed both after a reset and after both ends.
  auto peer = connect();
  loop.run([&] { subject->shutdown_send(); });
  EXPECT_EQ(peer.receive_all(), "");
  peer.close();
  loop.run([&] { subject->receive(10); });
  EXPECT_EQ(next_event(), "error 2");
}

TEST_F(tcp, reads_a_reset_as_one_even_after_a_waiting_write_took_the_news) {
  auto peer = connect();
  loop.run([&] { send(std::string(too_much, 'x')); });  // waits for room that never comes
  peer.abort();
  EXPECT_EQ(next_event(), "error 104") << "the write's";
  // The system hands out a pending error once, and the write has taken it. A plain read would now
  // look like the end of the stream.
  loop.run([&] { subject->receive(10); });
  EXPECT_EQ(next_event(), "error 104") << "the read's, not an end of stream";

  auto ending = connect();
  loop.run([&] { send(std::string(too_much, 'x')); });
  // Ends only the peer's sending side; it still does not read, so the write keeps waiting.
  shutdown(ending.handle(), SHUT_WR);
  loop.run([&] { subject->receive(10); });
  EXPECT_EQ(next_event(), "error 2") << "an orderly end with a write still waiting";
}

TEST_F(tcp, reports_a_connect_that_a_close_cancels) {
  loop.run([&] {
    subject->connect(server.address());
    subject->receive(10);
    // In the same step as the connect, so its outcome cannot be delivered first. The receive was
    // waiting for the connection and is cancelled with it.
    subject->close();
  });
  EXPECT_EQ(next_events(2), (texts{"connect failed 125", "error 125"}));
}

TEST_F(tcp, keeps_late_completions_away_from_the_next_connection) {
  // The old connection's events come first, in the order of its operations, and then the new connect's outcome.
  const struct {
    const char* pending;
    std::function<void()> start;
    texts old_events;
  } cases[] = {
      {"a read that has its bytes, and a write under way",
       [&] {
         subject->receive(10);
         send(std::string(too_much, 'x'));
       },
       {"received old", "error 125"}},
      {"an exact read that has a part of its bytes", [&] { subject->receive_n(10); }, {"error 125"}},
      {"a connect with a read waiting for it",
       [&] {
         subject->connect(server.address());
         subject->receive(10);
       },
       {"connect failed 125", "error 125"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pending);
    auto old_peer = connect();
    old_peer.send("old");
    // With this news still queued, the loop would look at the next descriptor early and put the connect first.
    loop.run([&] { await_news(); });
    loop.settle();
    loop.run([&] {
      c.start();
      // Connecting again replaces the old connection and cancels what was pending on it.
      subject->connect(server.address());
      subject->receive(10);
      // Runs inside an event of the old connection, when the socket already belongs to the new
      // attempt: not yet connected, with the new receive waiting.
      inside_next_event = [&] {
        EXPECT_FALSE(subject->is_connected());
        EXPECT_TRUE(subject->is_receiving());
      };
    });
    texts expected = c.old_events;
    expected.push_back("connected");
    EXPECT_EQ(next_events(static_cast<int>(expected.size())), expected);
    EXPECT_TRUE(is_silent());
    // The new receive is still pending, so no late completion of the old connection has ended it.
    EXPECT_TRUE(loop.run([&] { return subject->is_connected() && subject->is_receiving(); }));

    // Nothing that the old connections had queued goes into the new one.
    loop.run([&] { send("new"); });
    EXPECT_EQ(next_event(), "sent 3");
    // The local port is how the server's side recognises this connection, and it must be read
    // before the close.
    const std::uint16_t port = loop.run([&] {
      inet_socket_address local;
      subject->get_local_address(local);
      subject->close();
      return local.port();
    });
    EXPECT_EQ(next_event(), "error 125");
    // The server may still have the connect that was cancelled in its queue, so connections are
    // taken until the port matches.
    for (auto peer = server.accept();; peer = server.accept()) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ASSERT_EQ(getpeername(peer.handle(), reinterpret_cast<sockaddr*>(&from), &length), 0);
      if (ntohs(from.sin_port) != port) continue;  // the cancelled attempt
      // Old bytes would stand in front of "new"; ten characters are enough to show them without
      // printing megabytes.
      EXPECT_EQ(peer.receive_all().substr(0, 10), "new");
      break;
    }
  }
}

TEST_F(tcp, may_be_closed_or_released_inside_any_event) {
  const struct {
    std::string event;
    std::function<void()> cause;
  } cases[] = {
      {"received x", [&] { subject->receive(1); }},
      {"sent 1", [&] { send("y"); }},
      {"error 2", [&] { subject->receive_n(2); }},
      {"connected", [&] { subject->connect(server.address()); }},
  };
  for (const bool close_first : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.event);
      // Each pass releases its socket, so the next needs a fresh one with the listener set again.
      subject = loop->create_tcp_socket();
      subject->set_listener(this);
      auto peer = connect();
      peer.send("x");
      // One byte and then the end: receive(1) gets "x", while receive_n(2) finds too little and
      // reports error 2.
      shutdown(peer.handle(), SHUT_WR);
      loop.run([&] {
        c.cause();
        // Set in the same step as the cause, so the event cannot arrive ahead of the reaction.
        inside_next_event = [&] {
          if (close_first) subject->close();
          subject.reset();
        };
      });
      EXPECT_EQ(next_event(), c.event);
      // The second connect replaced the first connection, so the peer to watch is that of the new
      // one.
      if (c.event == "connected") peer = server.accept();
      peer.receive_all();  // returns only because the socket has gone
      EXPECT_TRUE(is_silent());
    }
  }
}

TEST_F(tcp, takes_over_a_descriptor) {
  subject = loop->create_tcp_socket_from_handle(support::tcp_stream::connect(server.port()).release());
  subject->set_listener(this);
  // A descriptor taken over does not count as connected until an operation on it has succeeded.
  EXPECT_FALSE(subject->is_connected());
  loop.run([&] { send("hello"); });
  EXPECT_EQ(next_event(), "sent 5");
  EXPECT_TRUE(subject->is_connected());
  EXPECT_EQ(server.accept().receive(5), "hello");
  EXPECT_THROW(loop->create_tcp_socket_from_handle(-1), std::runtime_error);
}

TEST_F(tcp, binds_an_open_descriptor_to_an_ipv4_address) {
  subject = loop->create_tcp_socket_from_handle(socket(AF_INET, SOCK_STREAM, 0));
  EXPECT_FALSE(subject->bind(foreign_address()));
  // The server holds this port. The failed bind leaves the descriptor unbound, so the next one can
  // succeed.
  EXPECT_FALSE(subject->bind_port(server.port()));
  EXPECT_TRUE(subject->bind(inet_socket_address::loopback(0)));
  // Starts from a real address, to show that the call overwrites it with an empty one when there
  // is no peer.
  auto address = server.address();
  EXPECT_TRUE(subject->get_remote_address(address));
  EXPECT_EQ(address, inet_socket_address());
}

}  // namespace
}  // namespace gim
